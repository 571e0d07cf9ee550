// The shared base of the ER7 readers: frame strip, split, walk with field numbering, message type.
#ifndef HL7XML_READ_ER7_TEXT_H_
#define HL7XML_READ_ER7_TEXT_H_

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

#include "core/mllp_frame.h"
#include "hl7_message.h"

namespace hl7xml {

// The header segment, whose MSH-9 names the message.
constexpr char kHeaderSegment[] = "MSH";
constexpr int kMessageTypeField = 9;

// Delimiter sets of the ER7 split.
constexpr const char* kSegmentEnds = "\r\n";
constexpr const char* kFieldDelimiter = "|";
constexpr const char* kComponentDelimiter = "^";

// The ER7 split: every delimiter is a cut and is dropped, empty pieces are kept, so n delimiters
// give n + 1 pieces; the empty text gives none. The pieces are views of text, which must outlive
// them; the delimiter set (one or two characters) is read in place, never copied.
class Er7Split {
 public:
  Er7Split(std::string_view text, const char* delimiters);

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = const std::string_view&;

    iterator() = default;
    reference operator*() const { return piece_; }
    pointer operator->() const { return &piece_; }
    iterator& operator++();
    bool operator==(const iterator& other) const { return piece_.data() == other.piece_.data(); }
    bool operator!=(const iterator& other) const { return !(*this == other); }

   private:
    friend class Er7Split;
    iterator(const Er7Split* split, const char* start);

    const Er7Split* split_ = nullptr;
    std::string_view piece_;  // data() null at the end
  };

  iterator begin() const;
  iterator end() const { return iterator(); }

 private:
  const char* CutAfter(const char* from) const;  // the next delimiter at or after from, or end

  const char* begin_;
  const char* end_;
  char first_;
  char second_;  // the same as first_ for a set of one
};

// A field is a list of components only if it holds "^" and is not the encoding characters.
bool HasComponents(std::string_view field);

// One non-empty field of a received segment, numbered as in HL7 (MSH-1 is not a token).
struct Er7Field {
  std::string_view segment;  // the segment name, compared whole and case-sensitively
  int number;
  std::string_view text;

  // Whether the field is of the segment named by three letters, compared as three bytes.
  bool In(const char (&name)[4]) const {
    return segment.size() == 3 && segment[0] == name[0] && segment[1] == name[1] &&
           segment[2] == name[2];
  }
  bool Is(const char (&name)[4], int fieldNumber) const {
    return number == fieldNumber && In(name);
  }
};

// What a reader does with each field of a walk.
class Er7FieldHandler {
 public:
  virtual ~Er7FieldHandler() = default;
  // Takes one field; false ends the walk.
  virtual bool Take(const Er7Field& field) = 0;
};

// Strips the frame (and byte order marks) from message (in place: a copy only when an end
// block stands before text other than segment ends), splits it into segments by
// CR and LF (skipping those without "|": empty lines and lines of blanks) and hands every non-empty
// field after the name to handler, in message order; empty fields only advance the numbering. A
// null message is the empty text. Never throws: a failed allocation ends the walk.
void WalkMessage(const char* message, Er7FieldHandler& handler) noexcept;

// The same walk over a parsed message: its index when its field separator is "|", which the
// readers cut at, else its text. A moved-from message is the empty text.
void WalkMessage(const hl7::Message& message, Er7FieldHandler& handler) noexcept;

// The same walk over the segments named MSH only, each up to its field lastField: the header of
// every message of the text, without walking what stands between them.
void WalkHeaders(const char* message, int lastField, Er7FieldHandler& handler) noexcept;

// The message type and trigger event taken from MSH-9, both empty until found.
struct MessageType {
  std::string type;
  std::string event;

  // Reads MSH-9 when field is one: the first two non-empty components are the type and the
  // event; a field that is not a list of components changes nothing. True when it set the event.
  bool TakeFrom(const Er7Field& field);
  bool Is(const char* expectedType, const char* expectedEvent) const;
};

}  // namespace hl7xml

#endif  // HL7XML_READ_ER7_TEXT_H_
