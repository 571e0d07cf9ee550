// MSH fields set by position, through the message model.
#include "header_options.h"

#include "exit_codes.h"
#include "hl7_message.h"
#include "hl7xml_c.h"
#include "mllp.h"

namespace hl7xml_cli {
namespace {

// A value holding the field separator, a segment end or a frame byte would change the message:
// the model refuses it.
void SetIfAsked(hl7::Message& message, int field, const std::optional<std::string>& value,
                const char* option) {
  if (!value) return;
  if (!message.setRaw("MSH-" + std::to_string(field), *value)) {
    throw InputError(std::string(option) + ": the field separator \"" +
                     message.delimiters().front() +
                     "\", CR, LF and frame bytes have no place in it");
  }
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
  if (!header.any()) return message;
  const bool framed = HasFrame(message);
  std::string er7 = Unframed(message);
  er7.erase(0, er7.find_first_not_of(" \t\r\n"));
  if (er7.rfind("MSH", 0) != 0) {
    throw InputError("the header options set fields of an ER7 message, which begins with MSH");
  }
  std::string error;
  std::optional<hl7::Message> parsed = hl7::Message::parse(er7, &error);
  if (!parsed) throw InputError("the header options set fields of an ER7 message: " + error);
  const std::optional<std::string> controlId =
      header.controlId == std::optional<std::string>("auto") ? NewControlId() : header.controlId;
  SetIfAsked(*parsed, 3, header.sendingApplication, "--sending-application");
  SetIfAsked(*parsed, 4, header.sendingFacility, "--sending-facility");
  SetIfAsked(*parsed, 5, header.receivingApplication, "--receiving-application");
  SetIfAsked(*parsed, 6, header.receivingFacility, "--receiving-facility");
  SetIfAsked(*parsed, 10, controlId, "--control-id");
  return parsed->encode(framed);
}

}  // namespace hl7xml_cli
