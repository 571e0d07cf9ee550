// Frames read through the message model, and the rules that tell a message's own answer from
// a stale, repeated or unsolicited one.
#include <new>

#include "hl7/message.h"
#include "hl7/xml_encoder.h"
#include "hl7_link.h"

namespace hl7::link {
namespace {

std::string_view WithoutLeadingSpace(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The encoder and the message model say "out of memory" where they ran out: a frame is then not
// "no HL7 message", which a sender would pass over and wait on to its timeout.
void ThrowWhenOutOfMemory(const std::string& error) {
  if (error == kOutOfMemory) throw std::bad_alloc();
}

}  // namespace

ReceivedFrame ReceivedFrame::read(std::string_view frame) {
  ReceivedFrame received;
  received.message = Unframed(WithoutByteOrderMark(frame));
  received.message = std::string(WithoutByteOrderMark(WithoutLeadingSpace(received.message)));
  std::string error;
  if (StartsWith(received.message, "<")) {
    if (!hl7::encodeER7(received.message, received.er7, error)) {
      ThrowWhenOutOfMemory(error);
      received.error = "not an HL7 message: " + error;
      return received;
    }
  } else if (StartsWith(received.message, "MSH")) {
    received.er7 = received.message;
  } else {
    received.error = "not an HL7 message: neither ER7 (MSH first) nor XML";
    return received;
  }
  received.parsed = Message::parse(received.er7, &error);
  if (!received.parsed) {
    ThrowWhenOutOfMemory(error);
    received.error = "not an HL7 message: " + error;
    return received;
  }
  received.type = received.value("MSH-9.1") + "^" + received.value("MSH-9.2");
  return received;
}

std::string ReceivedFrame::value(std::string_view path) const {
  if (!parsed) return "";
  std::string error;
  const std::optional<std::string_view> text = parsed->raw(path, &error);
  // Out of memory is no absent MSA-1 or MSA-2: an accepted message must not read as an error,
  // nor its answer as another message's.
  if (!text) ThrowWhenOutOfMemory(error);
  return text ? std::string(*text) : std::string();
}

ReceivedFrame ReceivedFrame::readHeader(std::string_view message) {
  const std::string_view text =
      WithoutByteOrderMark(WithoutLeadingSpace(UnframedView(WithoutByteOrderMark(message))));
  if (!StartsWith(text, "MSH")) return read(message);  // XML: the whole document
  return read(text.substr(0, text.find_first_of("\r\n")));
}

std::string ControlIdOf(std::string_view message) {
  return ReceivedFrame::readHeader(message).value("MSH-10");
}

std::string TypeOf(std::string_view message) { return ReceivedFrame::readHeader(message).type; }

bool IsAnswer(const ReceivedFrame& frame, const std::string& controlId,
              const std::string& sentType) {
  if (!frame.parsed || frame.value("MSA-2") != controlId) return false;
  // ACK, ACK^R01 and ACK^R01^ACK alike: the first component names an acknowledgment.
  if (frame.value("MSH-9.1") == "ACK") return true;
  return sentType == "QRY^Q02" && frame.type == "QCK^Q02";
}

Answer::Status StatusOf(const std::string& code) {
  if (code == "AA" || code == "CA") return Answer::kAccepted;
  if (code == "AR" || code == "CR") return Answer::kRejected;
  return Answer::kError;
}

}  // namespace hl7::link
