// The shared base of the ER7 readers: frame strip, split, walk with field numbering, message type.
#ifndef HL7XML_READ_ER7_TEXT_H_
#define HL7XML_READ_ER7_TEXT_H_

#include <boost/tokenizer.hpp>
#include <cstddef>
#include <string>
#include <string_view>

namespace hl7xml {

// Removes a leading start block 0x0B (only the first character is looked at).
void RemoveStartBlock(std::string& text);
// Removes the last end block 0x1C unless it is the first character; what follows it stays.
void RemoveEndBlock(std::string& text);
// Both, in that order: what every reader does to its copy of a received message.
void StripFrame(std::string& text);
// Removes a UTF-8 byte order mark at the very start of text.
void RemoveByteOrderMark(std::string& text);

// The header segment, whose MSH-9 names the message.
constexpr const char* kHeaderSegment = "MSH";

// Delimiter sets of the ER7 split.
constexpr const char* kSegmentEnds = "\r\n";
constexpr const char* kFieldDelimiter = "|";
constexpr const char* kComponentDelimiter = "^";

// A token of the ER7 split: a view of the split text, which must outlive it.
class Er7Token : public std::string_view {
 public:
  void assign(const char* begin, const char* end) {
    std::string_view::operator=(std::string_view(begin, static_cast<std::size_t>(end - begin)));
  }
};

// Character traits whose find is an inline loop: the separator looks up every character of the
// text in its one- or two-character delimiter set, where a library call per character dominates.
struct DelimiterTraits : std::char_traits<char> {
  static const char* find(const char* set, std::size_t count, char c) {
    for (; count > 0; --count, ++set) {
      if (*set == c) return set;
    }
    return nullptr;
  }
};

// The ER7 split: every delimiter is a cut and is dropped, empty tokens are kept, so n delimiters
// give n + 1 tokens; the empty text gives none.
using Er7Tokens =
    boost::tokenizer<boost::char_separator<char, DelimiterTraits>, const char*, Er7Token>;
Er7Tokens Er7Split(std::string_view text, const char* delimiters);

// A field is a list of components only if it holds "^" and is not the encoding characters.
bool HasComponents(std::string_view field);

// One non-empty field of a received segment, numbered as in HL7 (MSH-1 is not a token).
struct Er7Field {
  std::string_view segment;  // the segment name, compared whole and case-sensitively
  int number;
  std::string_view text;
};

// What a reader does with each field of a walk.
class Er7FieldHandler {
 public:
  virtual ~Er7FieldHandler() = default;
  // Takes one field; false ends the walk.
  virtual bool Take(const Er7Field& field) = 0;
};

// Drops a byte order mark and strips the frame from a copy of message, splits it into segments by
// CR and LF (skipping those without "|": empty lines and lines of blanks) and hands every non-empty
// field after the name to handler, in message order; empty fields only advance the numbering. A
// null message is the empty text. Never throws: a failed allocation ends the walk.
void WalkMessage(const char* message, Er7FieldHandler& handler) noexcept;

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
