// Tests of the MSH fields the header options set, through the message model.
#include "header_options.h"

#include <gtest/gtest.h>

#include "exit_codes.h"

namespace hl7xml_cli {
namespace {

// Each row gives WithHeader a message and the options to apply, then compares the whole result, so
// fields that were not asked for must come back unchanged. An option set to the empty string
// empties its field, while an option never set leaves the field alone.
TEST(HeaderOptions, SetOnlyTheFieldsAskedFor) {
  HeaderOptions facility;
  facility.receivingFacility = "CENTRAL";
  HeaderOptions emptied;
  emptied.sendingFacility = "";
  HeaderOptions control;
  control.controlId = "C-1";
  HeaderOptions application;
  application.sendingApplication = "LIS^1.2^ISO";
  const struct {
    const char* name;
    std::string before;
    HeaderOptions header;
    std::string after;
  } rows[] = {
      {"one field replaced", "MSH|^~\\&|zavo|4726|\rPID|1|\r", application,
       "MSH|^~\\&|LIS^1.2^ISO|4726|\rPID|1|\r"},
      {"fields added up to it", "MSH|^~\\&|A\r", control, "MSH|^~\\&|A|||||||C-1\r"},
      {"a value emptied", "MSH|^~\\&|zavo|4726|x\r", emptied, "MSH|^~\\&|zavo||x\r"},
      {"the separator MSH-1 declares", "MSH#^~\\&#zavo#4726\r", facility,
       "MSH#^~\\&#zavo#4726##CENTRAL\r"},
      {"framed stays framed", "\x0bMSH|^~\\&|A\r\x1c\r", control,
       "\x0bMSH|^~\\&|A|||||||C-1\r\x1c\r"},
      {"nothing asked, nothing changed", "MSH|^~\\&|A\nPID|1", HeaderOptions{},
       "MSH|^~\\&|A\nPID|1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(WithHeader(row.before, row.header), row.after);
  }
}

// A bar, a line end or a frame byte inside a value would cut the field, the segment or the frame,
// so WithHeader throws InputError instead of writing it.
TEST(HeaderOptions, AValueThatWouldChangeTheMessageIsRefused) {
  for (const char* value : {"A|B", "A\rB", "A\nB", "A\x0b", "A\x1c"}) {
    SCOPED_TRACE(value);
    HeaderOptions header;
    header.sendingFacility = value;
    EXPECT_THROW(WithHeader("MSH|^~\\&|A\r", header), InputError);
  }
  // Here the value is acceptable and the message is the reason for refusal: XML text has no MSH
  // line to set a field in.
  HeaderOptions header;
  header.controlId = "C-1";
  EXPECT_THROW(WithHeader("<ORU_R01/>", header), InputError);
}

}  // namespace
}  // namespace hl7xml_cli
