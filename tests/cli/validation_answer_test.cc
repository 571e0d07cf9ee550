// Tests of what listen --validate answers for an error: the ERR segment of each version's form,
// the table 0357 code of each rule, MSA-3 bounded and escaped.
#include "validation_answer.h"

#include <gtest/gtest.h>

namespace hl7xml_cli {
namespace {

// Turns findings into the parts of an HL7 error answer and compares them whole. ErrorSegment()
// takes the layout of the ERR segment from the version and the code from the rule, ErrorText()
// makes the short text, and WithErrorSegment() adds the segment to a framed acknowledgement.
// ErrorAt() supplies the finding; its fixed text appears in none of the expected segments.
hl7::Finding ErrorAt(const std::string& path, const std::string& rule) {
  hl7::Finding finding;
  finding.path = path;
  finding.rule = rule;
  finding.text = "some text";
  return finding;
}

struct SegmentCase {
  const char* path;
  const char* rule;
  const char* version;
  const char* segment;
};

TEST(ValidationAnswer, TheErrSegmentHasTheFormOfTheMessagesVersion) {
  // From 2.5 on, place, code and severity have fields of their own; from 2.2 to 2.4 place and code
  // share one field; 2.1 and an empty version give the code without its wording. An index left out
  // counts as 1, so MSH-12.1 gives MSH^1^12^1^1. The code can depend on the version too:
  // field-length is 104 in 2.7 but 102 in 2.3.1.
  const SegmentCase cases[] = {
      {"OBX[3]-11", "field-table", "2.5.1", "ERR||OBX^3^11|103^Table value not found^HL70357|E"},
      {"PID-3[2].1", "profile-required", "2.6",
       "ERR||PID^1^3^2^1|101^Required field missing^HL70357|E"},
      {"MSH-12.1", "field-format", "2.5", "ERR||MSH^1^12^1^1|102^Data type error^HL70357|E"},
      {"OBR", "segment-required", "2.7.1", "ERR||OBR^1|100^Segment sequence error^HL70357|E"},
      {"OBX-5", "field-length", "2.7", "ERR||OBX^1^5|104^Value too long^HL70357|E"},
      {"", "rules-missing", "2.5.1", "ERR|||207^Application internal error^HL70357|E"},
      {"OBX[2]-5", "field-length", "2.3.1", "ERR|OBX^2^5^102&Data type error&HL70357"},
      {"PID-3", "field-required", "2.4", "ERR|PID^1^3^101&Required field missing&HL70357"},
      {"NTE[2]", "segment-order", "2.2", "ERR|NTE^2^^100&Segment sequence error&HL70357"},
      {"PID-7", "field-repetition", "2.3", "ERR|PID^1^7^207&Application internal error&HL70357"},
      {"OBX-11", "field-table", "2.1", "ERR|OBX^1^11^103"},
      {"", "parse", "", "ERR|^^^207"},
  };
  for (const SegmentCase& c : cases) {
    EXPECT_EQ(ErrorSegment(ErrorAt(c.path, c.rule), c.version), c.segment)
        << c.path << " " << c.rule << " v" << c.version;
  }
}

TEST(ValidationAnswer, TheTextNamesThePlaceWithinEightyCharactersEscaped) {
  hl7::Finding finding = ErrorAt("OBX-5", "field-format");
  // A bare "|" would end the field that carries the text, so it is expected as \F\.
  finding.text = "value \"1|2\" is not a number";
  EXPECT_EQ(ErrorText(finding), "OBX-5: value \"1\\F\\2\" is not a number");
  // "OBX-5: " takes 7 of the 80 characters, which leaves 73 for the text.
  finding.text = std::string(100, 'x');
  EXPECT_EQ(ErrorText(finding), "OBX-5: " + std::string(73, 'x'));
  finding.text = std::string(72, 'x') + "\xC3\xA9";  // é across the 80th byte is left out
  EXPECT_EQ(ErrorText(finding), "OBX-5: " + std::string(72, 'x'));
}

TEST(ValidationAnswer, AnAckGainsTheErrSegmentAndTheVersion) {
  const std::string ack =
      hl7::framed("MSH|^~\\&|LIS||LAB||20240101||ACK^R01|C-1|P|2.3.1\rMSA|AE|C-1|text\r");
  // The version in MSH-12 changes together with the added segment, so that the header fits the
  // layout of the ERR segment.
  EXPECT_EQ(WithErrorSegment(ack, ErrorAt("OBX-11", "field-table"), "2.5.1"),
            hl7::framed("MSH|^~\\&|LIS||LAB||20240101||ACK^R01|C-1|P|2.5.1\rMSA|AE|C-1|text\r"
                        "ERR||OBX^1^11|103^Table value not found^HL70357|E\r"));
}

}  // namespace
}  // namespace hl7xml_cli
