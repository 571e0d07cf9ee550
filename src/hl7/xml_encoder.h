// Any HL7 v2 XML message as ER7 text: segments named by their elements, values placed by the
// numbers of theirs, every text escaped.
#ifndef HL7XML_HL7_XML_ENCODER_H_
#define HL7XML_HL7_XML_ENCODER_H_

#include <string>
#include <string_view>

#include "hl7_convert.h"  // encodeER7

namespace hl7 {

// text with the delimiters (MSH-1 then MSH-2's four characters) written as \F\ \S\ \R\ \E\ \T\,
// an escape character that starts no valid escape sequence as \E\, a CR (a line break) as the
// formatting command \.br\ and any other byte below 0x20 as \Xhh\; valid escape sequences
// already in text (highlighting, formatting commands the converter kept) are kept as they are.
std::string escapeER7(std::string_view text, std::string_view delimiters);

}  // namespace hl7

#endif  // HL7XML_HL7_XML_ENCODER_H_
