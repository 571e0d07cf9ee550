// Cutting input into messages: by frame, or by MSH segment for unframed ER7.
#include "message_split.h"

#include "files.h"
#include "mllp.h"

namespace hl7xml_cli {
namespace {

bool IsBatchSegment(std::string_view line) {
  for (std::string_view name : {"FHS|", "BHS|", "BTS|", "FTS|"}) {
    if (line.substr(0, 4) == name) return true;
  }
  return false;
}

std::vector<std::string> SplitEr7(std::string_view text) {
  std::vector<std::string> messages;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.find_first_not_of(" \t") == std::string_view::npos || IsBatchSegment(line)) continue;
    if (line.substr(0, 4) == "MSH|" || messages.empty()) messages.emplace_back();
    messages.back().append(line).push_back('\r');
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
