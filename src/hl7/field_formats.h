// The formats of HL7's primitive data types, as validation checks them.
#ifndef HL7XML_HL7_FIELD_FORMATS_H_
#define HL7XML_HL7_FIELD_FORMATS_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace hl7 {

// The data types whose values have a format checked; a time stamp (TS) is checked by its first
// component, a date and time.
enum class Format { none, number, sequenceId, date, time, dateTime, timeStamp, code };

// The format of a data type's name ("NM" -> number), none for the others.
Format formatOf(std::string_view type);
// What is wrong with value in that format ("is no number"), or null when it is well formed.
const char* formatProblem(Format format, std::string_view value, char componentSeparator);
// The form a format's values take ("YYYY[MM[DD]]").
std::string formatExpectation(Format format);
// The length of value with each escape sequence (\F\, \X0D\) counted as one character.
std::size_t unescapedLength(std::string_view value, char escape);

}  // namespace hl7

#endif  // HL7XML_HL7_FIELD_FORMATS_H_
