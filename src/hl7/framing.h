// The first message of an ER7 text as files and feeds deliver it: a byte order mark, batch and
// file headers, empty lines, several messages.
#ifndef HL7XML_HL7_FRAMING_H_
#define HL7XML_HL7_FRAMING_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "hl7_convert.h"  // er7Messages, forEachEr7Message: the public cut of every message

namespace hl7 {

// The first message of text: a UTF-8 byte order mark at the start dropped, FHS and BHS segments
// before the first MSH skipped, empty lines and lines of blanks dropped, and the text cut before
// the next MSH, BTS or FTS segment. The line ends that stay are unchanged.
std::string firstMessage(const std::string& text);

// The message of text that starts at or after position (0: the text's start, where a byte order
// mark is dropped), cut as er7Messages cuts each, with the empty lines and batch segments before
// it skipped; position moves past it. False, position at the end, when no message is left.
// Throws only std::bad_alloc.
bool nextEr7Message(std::string_view text, std::size_t& position, std::string& message);

// The first component of MSH-12 of a message that starts with MSH; empty when there is none.
std::string messageVersion(const std::string& message);

}  // namespace hl7

#endif  // HL7XML_HL7_FRAMING_H_
