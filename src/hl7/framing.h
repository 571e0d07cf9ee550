// The first message of an ER7 text as files and feeds deliver it: a byte order mark, batch and
// file headers, empty lines, several messages.
#ifndef HL7XML_HL7_FRAMING_H_
#define HL7XML_HL7_FRAMING_H_

#include <functional>
#include <string>
#include <vector>

#include "HL7XML.h"  // HL7XML_API

namespace hl7 {

// The first message of text: a UTF-8 byte order mark at the start dropped, FHS and BHS segments
// before the first MSH skipped, empty lines and lines of blanks dropped, and the text cut before
// the next MSH, BTS or FTS segment. The line ends that stay are unchanged.
std::string firstMessage(const std::string& text);

// Every message of text, each cut as firstMessage cuts the first, with the batch and file header
// and trailer segments (FHS, BHS, BTS, FTS) and empty lines between them left out. Exported for
// the tool's splitting of files; never throws (out of memory: none).
HL7XML_API std::vector<std::string> er7Messages(const std::string& text);
// The same messages handed to take one by one as they are cut, so that a caller can work on the
// first while the rest is cut. False when the cut ended early: out of memory, or an exception of
// take. Never throws.
HL7XML_API bool forEachEr7Message(const std::string& text,
                                  const std::function<void(std::string&&)>& take);

// The first component of MSH-12 of a message that starts with MSH; empty when there is none.
std::string messageVersion(const std::string& message);

}  // namespace hl7

#endif  // HL7XML_HL7_FRAMING_H_
