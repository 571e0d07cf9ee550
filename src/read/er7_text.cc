// Cuts received ER7 text into numbered fields and recognises its message type.
#include "read/er7_text.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "core/er7_cut.h"
#include "core/er7_format.h"
#include "core/text.h"
#include "hl7/message.h"  // the index a parsed message walks

namespace hl7xml {
namespace {

// Hands the fields of one segment up to lastField to handler; false when the handler ended the
// walk. A segment without "|" (an empty line, a line of blanks) carries no fields.
bool WalkSegment(const char* begin, const char* end, Er7FieldHandler& handler,
                 int lastField = std::numeric_limits<int>::max()) {
  std::string_view name;
  bool ended = false;
  ForEachField(begin, end, kFieldSeparator, [&](int number, const char* from, const char* to) {
    if (number == 0) {
      name = std::string_view(from, static_cast<std::size_t>(to - from));
      return true;
    }
    if (number > lastField) return false;
    const std::string_view text(from, static_cast<std::size_t>(to - from));
    ended = !text.empty() && !handler.Take(Er7Field{name, number, text});
    return !ended;
  });
  return !ended;
}

bool OnlySegmentEnds(std::string_view text) {
  return text.find_first_not_of(kSegmentEnds) == std::string_view::npos;
}

}  // namespace

Er7Split::Er7Split(std::string_view text, const char* delimiters)
    : begin_(text.data()),
      end_(text.data() + text.size()),
      first_(delimiters[0]),
      second_(delimiters[0] != '\0' && delimiters[1] != '\0' ? delimiters[1] : delimiters[0]) {}

Er7Split::iterator Er7Split::begin() const {
  return begin_ == end_ ? end() : iterator(this, begin_);
}

const char* Er7Split::CutAfter(const char* from) const {
  const char* cut = FindByte(from, end_, first_);
  return first_ == second_ ? cut : FindByte(from, cut, second_);
}

Er7Split::iterator::iterator(const Er7Split* split, const char* start)
    : split_(split), piece_(start, static_cast<std::size_t>(split->CutAfter(start) - start)) {}

Er7Split::iterator& Er7Split::iterator::operator++() {
  const char* cut = piece_.data() + piece_.size();
  if (cut == split_->end_) {
    piece_ = std::string_view();
  } else {
    *this = iterator(split_, cut + 1);
  }
  return *this;
}

bool HasComponents(std::string_view field) {
  return field.find(kComponentSeparator) != std::string_view::npos && field != kEncodingCharacters;
}

// The text a walk reads: message without byte order marks and frame. Segment ends after the end
// block add only empty segments, so the body alone reads the same; other text there joins the
// body's last segment, in joined.
std::string_view ReadableText(const char* message, std::string& joined) {
  const Unframed parts = Unframe(message != nullptr ? message : "");
  if (OnlySegmentEnds(parts.rest)) return parts.body;
  joined = std::string(parts.body).append(parts.rest);
  return joined;
}

void WalkMessage(const char* message, Er7FieldHandler& handler) noexcept {
  try {
    std::string joined;
    ForEachLine(ReadableText(message, joined), [&handler](const char* begin, const char* end) {
      return WalkSegment(begin, end, handler);
    });
  } catch (...) {
    // Out of memory: the reader keeps what it has read so far.
  }
}

void WalkMessage(const hl7::Message& message, Er7FieldHandler& handler) noexcept {
  const hl7::MessageData* data = hl7::MessageAccess::data(message);
  if (data == nullptr) return WalkMessage("", handler);
  if (data->delimiters.field != kFieldSeparator) return WalkMessage(data->text.c_str(), handler);
  // The index cut the lines and fields as the text walk would: the same fields, numbered alike
  // (the model's MSH-1, the separator itself, is no field of a walk).
  for (const hl7::SegmentSpan& segment : data->segments) {
    const std::string_view name = data->nameOf(segment);
    const std::uint32_t first = name == kHeaderSegment ? 2 : 1;
    for (std::uint32_t number = first; number < segment.count; ++number) {
      const std::string_view text = data->of(data->fields[segment.first + number]);
      if (!text.empty() && !handler.Take(Er7Field{name, static_cast<int>(number), text})) return;
    }
  }
}

void WalkHeaders(const char* message, int lastField, Er7FieldHandler& handler) noexcept {
  try {
    std::string joined;
    const std::string_view text = ReadableText(message, joined);
    // Found with memchr: string_view's own find compares byte by byte.
    constexpr std::string_view kHeaderStart = "MSH|";
    const char* const end = text.data() + text.size();
    for (const char* at = text.data(); at != end; ++at) {
      at = FindByte(at, end, kHeaderStart[0]);
      if (at == end) return;
      const std::string_view rest(at, static_cast<std::size_t>(end - at));
      if (rest.substr(0, kHeaderStart.size()) != kHeaderStart) continue;
      if (at != text.data() && at[-1] != kCarriageReturn && at[-1] != kLineFeed) continue;
      const std::string_view line = *Er7Split(rest, kSegmentEnds).begin();
      if (!WalkSegment(line.data(), line.data() + line.size(), handler, lastField)) return;
    }
  } catch (...) {
    // Out of memory: the reader keeps what it has read so far.
  }
}

bool MessageType::TakeFrom(const Er7Field& field) {
  if (field.segment != kHeaderSegment || field.number != kMessageTypeField) return false;
  if (!HasComponents(field.text)) return false;
  bool typeTaken = false;
  for (const std::string_view component : Er7Split(field.text, kComponentDelimiter)) {
    if (component.empty()) continue;
    if (typeTaken) {
      event = component;
      return true;
    }
    type = component;
    typeTaken = true;
  }
  return false;
}

bool MessageType::Is(const char* expectedType, const char* expectedEvent) const {
  return type == expectedType && event == expectedEvent;
}

}  // namespace hl7xml
