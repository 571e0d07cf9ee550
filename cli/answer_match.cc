// Matching answers by MSA-2, so that a stale, repeated or unsolicited acknowledgment is never
// taken for the answer to the message just sent.
#include "answer_match.h"

#include "er7_fields.h"
#include "exit_codes.h"

namespace hl7xml_cli {
namespace {

// Reads both fields from the message's ER7 text and encodes them as escaped text. A message of
// another kind gets the same three keys, so each set-aside message has one shape in the output.
Json IgnoredEntry(const MessageIdentity& message) {
  return {{"type", message.type},
          {"messageControlId", JsonText(Er7Field(message.er7, "MSA", 2), TextForm::kEscaped)},
          {"acknowledgmentCode", JsonText(Er7Field(message.er7, "MSA", 1), TextForm::kEscaped)}};
}

}  // namespace

std::string SentControlId(const std::string& message) {
  try {
    return Er7Field(IdentifyMessage(message).er7, "MSH", 10);
  } catch (const RejectedError&) {
    return "";
  }
}

std::vector<std::string> AnswerTypesFor(const std::string& message) {
  try {
    // For a query both prefixes count: an ACK^ carrying the right MSA-2 ends the wait just as a
    // QCK^Q02 does.
    if (IdentifyMessage(message).type == "QRY^Q02") return {"ACK^", "QCK^Q02"};
  } catch (const RejectedError&) {
  }
  return {"ACK^"};
}

bool Answers(const MessageIdentity& message, const std::string& controlId,
             const std::vector<std::string>& types) {
  if (Er7Field(message.er7, "MSA", 2) != controlId) return false;
  for (const std::string& type : types) {
    // rfind from position 0 is a prefix test: "ACK^" accepts "ACK^R01" and turns down "QCK^Q02".
    if (message.type.rfind(type, 0) == 0) return true;
  }
  return false;
}

MessageIdentity AwaitAnswer(MllpClient& client,
                            const std::function<bool(const MessageIdentity&)>& isAnswer,
                            std::chrono::steady_clock::time_point deadline, Json& ignored) {
  // The deadline is a fixed point in time, so ignored frames never lengthen the wait. Only a match
  // or an exception ends the loop.
  for (;;) {
    const std::string frame = client.receive(deadline);
    try {
      MessageIdentity message = IdentifyMessage(frame);
      if (isAnswer(message)) return message;
      ignored.push_back(IgnoredEntry(message));
    } catch (const RejectedError& error) {
      ignored.push_back({{"error", std::string("the frame is ") + error.what()}});
    }
  }
}

MessageIdentity Exchange(MllpClient& client, const std::string& message, Json& ignored) {
  try {
    if (!client.isOpen()) client.connect();
    client.send(message);
    const std::string controlId = SentControlId(message);
    const std::vector<std::string> types = AnswerTypesFor(message);
    // The clock starts once the message is sent; connecting and sending use none of this wait.
    return AwaitAnswer(
        client, [&](const MessageIdentity& answer) { return Answers(answer, controlId, types); },
        std::chrono::steady_clock::now() + client.timeout(), ignored);
  } catch (const TransportError&) {
    // Without the close, a late answer could still arrive on this connection during the next
    // exchange. The next call finds it closed and connects anew.
    client.close();
    throw;
  }
}

}  // namespace hl7xml_cli
