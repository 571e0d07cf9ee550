// HL7 escape sequences of one value, for the encoding characters a message declares.
#ifndef HL7XML_CORE_ESCAPING_H_
#define HL7XML_CORE_ESCAPING_H_

#include <string>
#include <string_view>

namespace hl7xml {

// The five encoding characters in MSH-1, MSH-2 order: field, component, repetition, escape,
// subcomponent. Built from a text of at least five characters; anything else (null, shorter,
// the standard MSH-2 "^~\&" alone or with a truncation character) gives the standard "|^~\&".
struct Delimiters {
  explicit Delimiters(const char* characters);
  char field = '|', component = '^', repetition = '~', escape = '\\', subcomponent = '&';
};

// Every delimiter as its sequence (\F\ \S\ \R\ \E\ \T\, written with the escape character),
// CR and LF as \X0D\ and \X0A\, any other byte below 0x20 and DEL as \Xhh\.
std::string EscapeValue(std::string_view text, const Delimiters& delimiters);

// The inverse: \F\ \S\ \R\ \E\ \T\ and \Xhh..\ decoded; any other or broken sequence (\H\, \N\,
// \.br\, \X4\) stays as it stands. Never longer than text.
std::string UnescapeValue(std::string_view text, const Delimiters& delimiters);

// Why a header's delimiters (header: from MSH-1 on, as written) hold a byte from 0x80 up, which
// no delimiter can be: it belongs to a character beyond ASCII (in UTF-8, one of its two to four
// bytes), which a delimiter would cut apart. "MSH-2 holds the byte 0xD0, which is no delimiter",
// the field named with dot ('-' for ER7, '.' for XML); empty when every byte is ASCII.
std::string NonAsciiDelimiterFault(std::string_view header, char dot);

}  // namespace hl7xml

#endif  // HL7XML_CORE_ESCAPING_H_
