// Any HL7 v2 XML message as ER7 text: segments named by their elements, values placed by the
// numbers of theirs, every text escaped.
#ifndef HL7XML_HL7_XML_ENCODER_H_
#define HL7XML_HL7_XML_ENCODER_H_

#include <string>
#include <string_view>

#include "HL7XML.h"  // HL7XML_API

namespace hl7 {

// The ER7 text of the XML message in xml: one line per segment element, each ended by CR, no
// frame (an MLLP frame around xml is dropped). Group elements (a dot in the name, no number after
// it) are descended into; fields, components and subcomponents land at the number after the last
// dot of their names, a gap left empty; field elements of one number are repetitions. A namespace
// prefix is ignored. The delimiters come from the first MSH's MSH.1 and MSH.2 (default |^~\&);
// every text is escaped with them (a valid escape sequence already in the text is kept). False,
// with er7 empty and error saying why, when xml is no well-formed document within the received-text
// bounds, or holds no segment, or holds what ER7 cannot place (a field outside a segment, an
// element without a number, two components at one place, nesting below a subcomponent, text where
// only elements have a place, unusable delimiters). Never throws: a failed allocation fails.
HL7XML_API bool encodeER7(std::string_view xml, std::string& er7, std::string& error);

// text with the delimiters (MSH-1 then MSH-2's four characters) written as \F\ \S\ \R\ \E\ \T\,
// an escape character that starts no valid escape sequence as \E\, a CR (a line break) as the
// formatting command \.br\ and any other byte below 0x20 as \Xhh\; valid escape sequences
// already in text (highlighting, formatting commands the converter kept) are kept as they are.
std::string escapeER7(std::string_view text, std::string_view delimiters);

}  // namespace hl7

#endif  // HL7XML_HL7_XML_ENCODER_H_
