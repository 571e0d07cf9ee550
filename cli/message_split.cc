// Cutting input into messages: by frame, or by MSH segment for unframed ER7.
#include "message_split.h"

#include "files.h"
#include "hl7/framing.h"
#include "mllp.h"

namespace hl7xml_cli {
namespace {

// The library's cut of a file into messages, every segment ended by CR as a peer expects it.
std::vector<std::string> SplitEr7(std::string_view text) {
  std::vector<std::string> messages = hl7::er7Messages(std::string(text));
  for (std::string& message : messages) {
    std::string segments;
    std::size_t start = 0;
    while (start < message.size()) {
      std::size_t end = message.find_first_of("\r\n", start);
      if (end == std::string::npos) end = message.size();
      if (end > start) segments.append(message, start, end - start).push_back('\r');
      start = end + 1;
    }
    message = std::move(segments);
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
