// The inside of hl7::Message: the text it owns and the index of its segments and fields.
#ifndef HL7XML_SRC_HL7_MESSAGE_H_
#define HL7XML_SRC_HL7_MESSAGE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/escaping.h"
#include "hl7_message.h"

namespace hl7 {

// The reason a member of Message gives when memory ran out, which its readers tell from an
// absent value by it.
constexpr const char* kOutOfMemory = "out of memory";

// Where a piece of the message's text stands, as offsets into it.
struct Span {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
};

// One segment line (without its line end) and its fields, fields[first] being the name.
struct SegmentSpan {
  Span line;
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

struct MessageData {
  std::string text;  // the message, frame dropped: the input until something is set
  hl7xml::Delimiters delimiters{nullptr};
  char truncation = '\0';  // the fifth encoding character, when MSH-2 has one
  std::vector<SegmentSpan> segments;
  std::vector<Span> fields;
  bool edited = false;  // segments end in CR since the first change

  // Cuts text into segments at CR, LF or CR LF (empty lines are no segments) and each segment
  // into fields at the field separator; MSH-1 is the separator itself.
  void index();
  std::string_view of(Span span) const {
    return std::string_view(text.data() + span.begin, span.end - span.begin);
  }
  std::string_view nameOf(const SegmentSpan& segment) const { return of(fields[segment.first]); }
  // The segment's field (0 the name), empty past its last.
  std::string_view field(const SegmentSpan& segment, int number) const;

 private:
  void indexSegment(const char* begin, const char* end);
};

// For the library's own readers (validation): they walk the index the message built instead of
// cutting its text again.
struct MessageAccess {
  // The message's text and index, valid until it changes; null for a moved-from message.
  static const MessageData* data(const Message& message);
};

}  // namespace hl7

#endif  // HL7XML_SRC_HL7_MESSAGE_H_
