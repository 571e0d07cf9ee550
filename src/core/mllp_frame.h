// The MLLP frame around received text and how it is dropped: one rule for the readers and the
// message model alike.
#ifndef HL7XML_CORE_MLLP_FRAME_H_
#define HL7XML_CORE_MLLP_FRAME_H_

#include <string>
#include <string_view>

namespace hl7xml {

// The text after a leading UTF-8 byte order mark (the text itself without one).
std::string_view WithoutByteOrderMark(std::string_view text);

// Removes a leading start block 0x0B (only the first character is looked at).
void RemoveStartBlock(std::string& text);
// Removes the last end block 0x1C unless it is the first character; what follows it stays.
void RemoveEndBlock(std::string& text);
// Both, in that order.
void StripFrame(std::string& text);

// The text without its frame, as two views of it: what follows a leading start block up to the
// last end block (unless that is the first character left), and what follows that end block
// (empty without one). A UTF-8 byte order mark before the start block and one right after it
// are dropped as well; otherwise, joined, they are what StripFrame leaves.
struct Unframed {
  std::string_view body;
  std::string_view rest;
};
Unframed Unframe(std::string_view text);

}  // namespace hl7xml

#endif  // HL7XML_CORE_MLLP_FRAME_H_
