// The formats of HL7's primitive data types, as validation checks them.
#ifndef HL7XML_HL7_FIELD_FORMATS_H_
#define HL7XML_HL7_FIELD_FORMATS_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace hl7 {

// What is wrong with value as a value of type ("is no number"), or null when it is well formed
// or the type has no format checked (NM, SI, DT, TM, DTM, ID and IS are checked).
const char* formatProblem(const std::string& type, std::string_view value, char componentSeparator);
// The form a type's values take ("YYYY[MM[DD]]"), "" for an unchecked type.
std::string formatExpectation(const std::string& type);
// The length of value with each escape sequence (\F\, \X0D\) counted as one character.
std::size_t unescapedLength(std::string_view value, char escape);

}  // namespace hl7

#endif  // HL7XML_HL7_FIELD_FORMATS_H_
