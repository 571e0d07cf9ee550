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

// A message of the library's cut with every segment ended by CR, as a peer expects it. The cut
// leaves no empty line: a message of CR ends alone stays as it is.
std::string PeerSegments(std::string&& message) {
  const bool onlyCarriageReturns =
      !message.empty() && message.back() == '\r' && message.find('\n') == std::string::npos;
  return onlyCarriageReturns ? std::move(message) : EndedByCarriageReturns(message);
}

// whole, when given, is the string that text views: unframed ER7 that is all of it is cut
// without a copy first.
bool CutMessages(std::string_view text, const std::string* whole,
                 const std::function<void(std::string&&)>& take) {
  text = WithoutByteOrderMark(text);
  if (HasFrame(text)) {
    FrameReader reader(kMaxInputBytes);
    for (FrameEvent& event : reader.feed(text)) {
      if (event.kind == FrameEvent::kFrame) take(std::string(WithoutByteOrderMark(event.message)));
    }
    return true;
  }
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return true;
  if (text[first] == '<') {
    take(std::string(text.substr(first)));
    return true;
  }
  const auto takeEach = [&take](std::string&& message) { take(PeerSegments(std::move(message))); };
  if (whole != nullptr && first == 0 && text.size() == whole->size()) {
    return hl7::forEachEr7Message(*whole, takeEach);
  }
  return hl7::forEachEr7Message(std::string(text.substr(first)), takeEach);
}

}  // namespace

bool ForEachMessage(std::string_view text, const std::function<void(std::string&&)>& take) {
  return CutMessages(text, nullptr, take);
}

bool ForEachMessage(const std::string& text, const std::function<void(std::string&&)>& take) {
  return CutMessages(text, &text, take);
}

std::vector<std::string> SplitMessages(std::string_view text) {
  std::vector<std::string> messages;
  const bool cut = ForEachMessage(
      text, [&messages](std::string&& message) { messages.push_back(std::move(message)); });
  if (!cut) messages.clear();  // out of memory, as the library's cut gives
  return messages;
}

}  // namespace hl7xml_cli
