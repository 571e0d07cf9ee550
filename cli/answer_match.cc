// The client's answers and ignored frames in the tool's JSON.
#include "answer_match.h"

namespace hl7xml_cli {
namespace {

MessageIdentity Identity(const std::string& message, const std::string& er7,
                         const std::string& type) {
  MessageIdentity identity;
  identity.encoding = !message.empty() && message.front() == '<' ? Encoding::kXml : Encoding::kEr7;
  identity.text = message;
  identity.er7 = er7;
  identity.type = type;
  return identity;
}

}  // namespace

MessageIdentity IdentityOf(const hl7::link::ReceivedFrame& frame) {
  MessageIdentity identity = Identity(frame.message, frame.er7, frame.type);
  identity.controlId = frame.value("MSH-10");
  return identity;
}

MessageIdentity IdentityOf(const hl7::link::Answer& answer) {
  MessageIdentity identity = Identity(answer.message, answer.er7, answer.type);
  identity.controlId = hl7::link::ControlIdOf(answer.er7);
  return identity;
}

void AddIgnored(Json& line, const std::vector<hl7::link::IgnoredFrame>& ignored) {
  if (ignored.empty()) return;
  Json entries = Json::array();
  for (const hl7::link::IgnoredFrame& frame : ignored) {
    if (!frame.error.empty()) {
      entries.push_back({{"error", "the frame is " + frame.error}});
    } else {
      entries.push_back({{"type", frame.type},
                         {"messageControlId", JsonText(frame.controlId, TextForm::kEscaped)},
                         {"acknowledgmentCode", JsonText(frame.code, TextForm::kEscaped)}});
    }
  }
  line["ignored"] = std::move(entries);
}

}  // namespace hl7xml_cli
