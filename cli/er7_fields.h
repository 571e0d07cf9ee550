// One field of an ER7 message, read for the few values no library reader returns, or set.
#ifndef HL7XML_CLI_ER7_FIELDS_H_
#define HL7XML_CLI_ER7_FIELDS_H_

#include <string>
#include <string_view>

namespace hl7xml_cli {

// The text of field n of the first segment with that name (MSH-1 is the field separator, so
// MSH-n counts as in HL7); empty when there is none. Segments end in CR or LF.
std::string Er7Field(std::string_view er7, std::string_view segment, int field);
// Sets field n (from 2 in MSH, from 1 elsewhere) of the first segment with that name to the
// value, adding empty fields when the segment has fewer; false when there is no such segment.
bool SetEr7Field(std::string& er7, std::string_view segment, int field, std::string_view value);

// The leading decimal number of that field, clamped to int; 0 without one.
int Er7Number(std::string_view er7, std::string_view segment, int field);
// The leading decimal number of a text, clamped to int; 0 without one.
int LeadingNumber(const std::string& text);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_ER7_FIELDS_H_
