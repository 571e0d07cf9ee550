// Dropping the MLLP frame (and a byte order mark) from received text.
#include "core/mllp_frame.h"

#include <cstring>

#include "core/er7_format.h"

namespace hl7xml {
namespace {

bool HasStartBlock(std::string_view text) { return !text.empty() && text.front() == kStartBlock; }

// Where the last end block stands when it is no first character, or npos. memchr forward from
// one to the next, since a byte loop from the end costs the whole text when there is none
// (memrchr is no standard C).
std::size_t EndBlockAt(std::string_view text) {
  const char* const end = text.data() + text.size();
  const char* last = nullptr;
  for (const char* at = text.data(); at != end; ++at) {
    at = static_cast<const char*>(std::memchr(at, kEndBlock, static_cast<std::size_t>(end - at)));
    if (at == nullptr) break;
    last = at;
  }
  if (last == nullptr || last == text.data()) return std::string_view::npos;
  return static_cast<std::size_t>(last - text.data());
}

}  // namespace

std::string_view WithoutByteOrderMark(std::string_view text) {
  const std::string_view mark(kByteOrderMark);
  return text.substr(0, mark.size()) == mark ? text.substr(mark.size()) : text;
}

void RemoveStartBlock(std::string& text) {
  if (HasStartBlock(text)) text.erase(0, 1);
}

void RemoveEndBlock(std::string& text) {
  const std::size_t at = EndBlockAt(text);
  if (at != std::string_view::npos) text.erase(at, 1);
}

void StripFrame(std::string& text) {
  RemoveStartBlock(text);
  RemoveEndBlock(text);
}

Unframed Unframe(std::string_view text) {
  text = WithoutByteOrderMark(text);
  if (HasStartBlock(text)) {
    text.remove_prefix(1);
    text = WithoutByteOrderMark(text);  // a sender that writes the mark inside the frame
  }
  const std::size_t at = EndBlockAt(text);
  if (at == std::string_view::npos) return {text, std::string_view()};
  return {text.substr(0, at), text.substr(at + 1)};
}

}  // namespace hl7xml
