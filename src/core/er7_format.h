// The bytes of the ER7 encoding and of the MLLP frame, as this library writes and reads them.
#ifndef HL7XML_CORE_ER7_FORMAT_H_
#define HL7XML_CORE_ER7_FORMAT_H_

namespace hl7xml {

// The MLLP frame: start block, message, end block, carriage return.
constexpr char kStartBlock = '\x0b';
constexpr char kEndBlock = '\x1c';

// The UTF-8 byte order mark that a text from a file may start with; it is no part of the message.
constexpr const char* kByteOrderMark = "\xef\xbb\xbf";

// Segment ends: CR is written; CR, LF and CR LF are read.
constexpr char kCarriageReturn = '\x0d';
constexpr char kLineFeed = '\x0a';

// Delimiters, fixed: never taken from MSH-1 or MSH-2.
constexpr char kFieldSeparator = '|';
constexpr char kComponentSeparator = '^';
constexpr char kRepetitionSeparator = '~';
constexpr char kSubcomponentSeparator = '&';
constexpr const char* kEncodingCharacters = "^~\\&";  // MSH-2

}  // namespace hl7xml

#endif  // HL7XML_CORE_ER7_FORMAT_H_
