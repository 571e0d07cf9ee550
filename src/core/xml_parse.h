// Parsing received XML with the DOM library, refusing documents it cannot take safely.
#ifndef HL7XML_CORE_XML_PARSE_H_
#define HL7XML_CORE_XML_PARSE_H_

#include <tinyxml.h>

#include <cstddef>

#include "core/text.h"  // kMaxReceivedSize

namespace hl7xml {

// The DOM library parses, copies and releases a tree by recursion, one level per element, so a
// hostile document nested some ten thousand levels deep would exhaust the stack. HL7 v2 XML
// messages are six levels deep; received text whose elements could nest deeper than this is
// refused.
constexpr std::size_t kMaxReceivedDepth = 256;

// An upper bound of the element nesting the DOM library reaches when it parses text, read the
// way the library reads it; any value above limit stands for "deeper than limit".
std::size_t ReceivedDepth(const char* text, std::size_t limit);

// The length of text, or kUnbounded when text is null, longer than kMaxReceivedSize or ends inside
// a UTF-8 sequence (which the library would read past its end).
constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);
std::size_t BoundedLength(const char* text);

// False when text is not within BoundedLength or could nest deeper than kMaxReceivedDepth.
bool IsParseable(const char* text);

// Parses text into document (encoding detected by the library), or leaves the document without
// any node when text is not IsParseable. Throws only what an allocation throws.
void ParseReceived(const char* text, TiXmlDocument& document);

// Loads a file like the library's LoadFile (CR LF and CR read as LF), bounded like
// ParseReceived; false when the file cannot be read or is longer than kMaxReceivedSize.
bool LoadReceived(const char* fileName, TiXmlDocument& document);

}  // namespace hl7xml

#endif  // HL7XML_CORE_XML_PARSE_H_
