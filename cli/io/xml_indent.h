// Indentation for the converter's one-line XML documents.
#ifndef HL7XML_CLI_IO_XML_INDENT_H_
#define HL7XML_CLI_IO_XML_INDENT_H_

#include <string>

namespace hl7xml_cli {

// The document with one element per line, indented by two spaces a level; an element holding
// only text stays on its line. Text is not changed, so the document means the same.
std::string IndentXml(const std::string& xml);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_IO_XML_INDENT_H_
