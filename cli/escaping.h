// HL7 escape sequences for texts that go into and come out of message fields.
#ifndef HL7XML_CLI_ESCAPING_H_
#define HL7XML_CLI_ESCAPING_H_

#include <string>

namespace hl7xml_cli {

// The text with every delimiter (| ^ ~ \ &), CR and LF written as its escape sequence
// (\F\ \S\ \R\ \E\ \T\ \X0D\ \X0A\), so it can never add a field, component or segment.
std::string EscapeHl7(const std::string& text);

// The inverse: \F\ \S\ \R\ \E\ \T\ and \Xhh..\ decoded; any other sequence is left as it stands.
std::string UnescapeHl7(const std::string& text);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_ESCAPING_H_
