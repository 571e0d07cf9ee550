// Cutting input into messages: by frame, or by MSH segment for unframed ER7.
#include "message_split.h"

#include <algorithm>
#include <cstring>

#include "files.h"
#include "hl7/framing.h"
#include "mllp.h"

namespace hl7xml_cli {
namespace {

// Where the next c at or after start stands (the text's size when none), found with memchr:
// find_first_of looks its set up once per byte.
std::size_t NextOf(const std::string& text, char c, std::size_t start) {
  const void* found = std::memchr(text.data() + start, c, text.size() - start);
  return found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data())
                          : text.size();
}

// The message with every segment ended by CR; the next CR and LF are each looked up once.
std::string EndedByCarriageReturns(const std::string& message) {
  std::string segments;
  segments.reserve(message.size() + 1);
  std::size_t carriageReturn = NextOf(message, '\r', 0);
  std::size_t lineFeed = NextOf(message, '\n', 0);
  for (std::size_t start = 0; start < message.size();) {
    if (carriageReturn < start) carriageReturn = NextOf(message, '\r', start);
    if (lineFeed < start) lineFeed = NextOf(message, '\n', start);
    const std::size_t end = std::min(carriageReturn, lineFeed);
    if (end > start) segments.append(message, start, end - start).push_back('\r');
    start = end + 1;
  }
  return segments;
}

// The library's cut of a file into messages, every segment ended by CR as a peer expects it.
std::vector<std::string> SplitEr7(std::string_view text) {
  std::vector<std::string> messages = hl7::er7Messages(std::string(text));
  for (std::string& message : messages) {
    // The library's cut leaves no empty line: a message of CR ends alone is as a peer wants it.
    const bool onlyCarriageReturns = !message.empty() && message.back() == '\r' &&
                                     message.find('\n') == std::string::npos;
    if (!onlyCarriageReturns) message = EndedByCarriageReturns(message);
  }
  return messages;
}

}  // namespace

std::vector<std::string> SplitMessages(std::string_view text) {
  text = WithoutByteOrderMark(text);
  if (HasFrame(text)) {
    FrameReader reader(kMaxInputBytes);
    std::vector<std::string> messages;
    for (FrameEvent& event : reader.feed(text)) {
      if (event.kind == FrameEvent::kFrame) {
        messages.emplace_back(WithoutByteOrderMark(event.message));
      }
    }
    return messages;
  }
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  if (text[first] == '<') return {std::string(text.substr(first))};
  return SplitEr7(text.substr(first));
}

}  // namespace hl7xml_cli
