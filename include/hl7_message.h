// hl7::Message: one ER7 message parsed once, any value read or written by path.
//
// A path is SEG[n]-f[r].c.s: the segment name, then every part optional but the field
// ("PID-5.1", "PID-3[2].1", "OBX[3]-5", "MSH-9.2", "ZPI-1"). [n] and [r] count from 1; a part not
// given is the first. MSH-1 is the field separator and MSH-2 the encoding characters, as in HL7;
// both are one value each. A segment alone ("OBX", "OBX[2]") is a path for count and
// removeSegment. Numbers go up to 65535.
//
// The model indexes the text it was given (its own copy) and never throws: a bad path is a false
// or empty result with the reason in *error ("bad path 'PID-0': ..."); allocation failure is
// reported the same way. A moved-from message answers every call with an error.
#ifndef HL7XML_HL7_MESSAGE_H_
#define HL7XML_HL7_MESSAGE_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "HL7XML.h"  // HL7XML_API

namespace hl7 {

// A path cut into its parts; a part not given is 0 (read as the first).
struct HL7XML_API Path {
  std::string segment;
  int occurrence = 0;    // [n] after the segment name
  int field = 0;         // -f; 0 for a segment alone
  int repetition = 0;    // [r] after the field
  int component = 0;     // .c
  int subcomponent = 0;  // .s

  // The path of text, or nothing with *error naming the text and what is wrong with it
  // ("bad path 'PID-0': the field number is 0; fields count from 1").
  static std::optional<Path> parse(std::string_view text, std::string* error = nullptr);
  std::string toString() const;
};

// The MLLP frame (a leading start block 0x0B, the last end block 0x1C and what follows it) and a
// UTF-8 byte order mark before or inside it, dropped: the one rule every reader uses.
HL7XML_API std::string_view withoutFrame(std::string_view text);
// The message framed for MLLP (0x0B, message, 0x1C 0x0D).
HL7XML_API std::string framed(std::string_view message);

class HL7XML_API Message {
 public:
  Message();
  ~Message();
  Message(Message&&) noexcept;
  Message& operator=(Message&&) noexcept;
  Message(const Message&);
  Message& operator=(const Message&);

  // One ER7 message (frame and byte order mark dropped, CR, LF or CRLF line ends); the
  // delimiters come from MSH-1 and MSH-2. Nothing, with the reason in *error, for a text that is
  // not a message: no MSH first, no field separator, not 4 or 5 encoding characters, a letter,
  // digit, blank, byte from 0x80 up or repeated character among the delimiters, a frame byte
  // inside (two messages) or text after the end block.
  static std::optional<Message> parse(std::string_view text, std::string* error = nullptr);

  // The value at path, unescaped with this message's delimiters: a part not given is the first,
  // down to a subcomponent (PID-5 of Doe^John is Doe). "" where the message carries nothing.
  // Nothing (and *error) for a bad path or one that names no field.
  std::optional<std::string> get(std::string_view path, std::string* error = nullptr) const;
  // The part path names, as written: a whole field unless a repetition, component or
  // subcomponent is given (PID-5 of Doe^John is Doe^John). The view lives until the message
  // changes.
  std::optional<std::string_view> raw(std::string_view path, std::string* error = nullptr) const;
  // Segments of a name ("OBX"), repetitions of a field ("PID-3"), components of a repetition
  // ("PID-3[2]"), subcomponents of a component ("PID-3.4"), fields of a segment ("OBX[2]");
  // an empty part has none. Nothing for a bad path.
  std::optional<std::size_t> count(std::string_view path, std::string* error = nullptr) const;

  // Writes value over the part path names (as raw reads it), escaped (setRaw: as given), creating
  // the segment (after the last of its name), field, repetition and component where needed.
  // False (and *error) for a bad path, MSH-1 or MSH-2, a second MSH, or a raw value holding a
  // segment end, a frame byte or a separator of its level or above.
  bool set(std::string_view path, std::string_view value, std::string* error = nullptr);
  bool setRaw(std::string_view path, std::string_view value, std::string* error = nullptr);
  // Appends an empty segment of that name (a capital and two capitals or digits; not MSH).
  bool addSegment(std::string_view name, std::string* error = nullptr);
  // Removes the segment a path names ("OBX[2]"); MSH cannot be removed.
  bool removeSegment(std::string_view path, std::string* error = nullptr);

  // The ER7 text: byte for byte the input (frame and leading line ends dropped) while nothing
  // was set; once something was, every segment ends in CR and empty lines are gone. With framed,
  // inside the MLLP frame.
  std::string encode(bool framed = false) const;

  // MSH-1 and MSH-2 as one text ("|^~\&", five characters with a truncation character).
  std::string delimiters() const;
  std::size_t segmentCount() const;
  std::string_view segmentName(std::size_t index) const;  // "" past the end

 private:
  friend struct MessageAccess;  // the library's own readers walk the index
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hl7

#endif  // HL7XML_HL7_MESSAGE_H_
