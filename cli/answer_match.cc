// The client's answers and ignored frames in the tool's JSON.
#include "answer_match.h"

namespace hl7xml_cli {
namespace {

// Shared by both IdentityOf overloads. MSH-10 is looked up last, through the identity's own
// field(), when the texts, type and model are already in place.
MessageIdentity Identity(const std::string& message, const std::string& er7,
                         const std::string& type, std::optional<hl7::Message> model) {
  MessageIdentity identity;
  identity.encoding = !message.empty() && message.front() == '<' ? Encoding::kXml : Encoding::kEr7;
  identity.text = message;
  identity.er7 = er7;
  identity.type = type;
  identity.model = std::move(model);
  identity.controlId = identity.field("MSH-10");
  return identity;
}

}  // namespace

// The frame brings its own parsed model, which is copied because the frame is const.
MessageIdentity IdentityOf(const hl7::link::ReceivedFrame& frame) {
  return Identity(frame.message, frame.er7, frame.type, frame.parsed);
}

MessageIdentity IdentityOf(const hl7::link::Answer& answer) {
  std::string error;
  // An answer is parsed here from its ER7 text; the parser's error text goes into modelError
  // below, once Identity has built the result.
  std::optional<hl7::Message> model = hl7::Message::parse(answer.er7, &error);
  MessageIdentity identity = Identity(answer.message, answer.er7, answer.type, std::move(model));
  identity.modelError = error;
  return identity;
}

void AddIgnored(Json& line, const std::vector<hl7::link::IgnoredFrame>& ignored) {
  if (ignored.empty()) return;
  Json entries = Json::array();
  for (const hl7::link::IgnoredFrame& frame : ignored) {
    // A frame with an error gives that text alone, without type, control id or code.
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
