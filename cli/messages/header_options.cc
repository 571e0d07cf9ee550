// MSH fields set by position, through the same field setter as every other field the tool sets.
#include "messages/header_options.h"

#include "exit_codes.h"
#include "hl7xml_c.h"
#include "messages/er7_fields.h"
#include "messages/er7_message.h"
#include "mllp/frame.h"

namespace hl7xml_cli {
namespace {

// A value holding the field separator, a segment end or a frame byte would change the message.
void CheckValue(const std::string& value, char separator, const char* option) {
  if (value.find_first_of(std::string("\r\n") + separator + kStartBlock + kEndBlock) !=
      std::string::npos) {
    throw InputError(std::string(option) + ": the field separator \"" + separator +
                     "\", CR, LF and frame bytes have no place in it");
  }
}

void SetIfAsked(std::string& er7, int field, const std::optional<std::string>& value,
                const char* option) {
  // A given but empty value goes on and is set; only an absent one leaves the field as it is.
  if (!value) return;
  // The separator comes from the message's own header, so a message written with another than "|"
  // is checked against that one. The check runs before the write, as a separator in the value
  // would shift the fields after it.
  CheckValue(*value, ParseEr7(er7).delimiters[0], option);
  SetEr7Field(er7, "MSH", field, *value);
}

}  // namespace

bool HeaderOptions::any() const {
  return sendingApplication || sendingFacility || receivingApplication || receivingFacility ||
         controlId;
}

std::string NewControlId() {
  char id[HL7XML_CONTROL_ID_SIZE] = "";
  hl7xml_new_control_id(id, sizeof id);
  return id;
}

std::string WithHeader(const std::string& message, const HeaderOptions& header) {
  // Without options the text goes back untouched, so XML passes here and is refused only when a
  // field is asked for.
  if (!header.any()) return message;
  const bool framed = HasFrame(message);
  std::string er7 = Unframed(message);
  // For blank text the search gives npos, which erases everything, and the MSH test below then
  // refuses the empty string.
  er7.erase(0, er7.find_first_not_of(" \t\r\n"));
  if (er7.rfind("MSH", 0) != 0) {
    throw InputError("the header options set fields of an ER7 message, which begins with MSH");
  }
  // An absent controlId is not equal to "auto" and stays absent, so SetIfAsked passes over it.
  const std::optional<std::string> controlId =
      header.controlId == std::optional<std::string>("auto") ? NewControlId() : header.controlId;
  SetIfAsked(er7, 3, header.sendingApplication, "--sending-application");
  SetIfAsked(er7, 4, header.sendingFacility, "--sending-facility");
  SetIfAsked(er7, 5, header.receivingApplication, "--receiving-application");
  SetIfAsked(er7, 6, header.receivingFacility, "--receiving-facility");
  SetIfAsked(er7, 10, controlId, "--control-id");
  return framed ? Framed(er7) : er7;
}

}  // namespace hl7xml_cli
