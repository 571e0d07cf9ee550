// HL7 escape sequences for texts that go into and come out of message fields: the library's
// exported escaping with the standard delimiters |^~\&.
#ifndef HL7XML_CLI_MESSAGES_ESCAPING_H_
#define HL7XML_CLI_MESSAGES_ESCAPING_H_

#include <string>

#include "HL7XML.h"

namespace hl7xml_cli {

// The text with every delimiter (| ^ ~ \ &), CR, LF and other control byte written as its escape
// sequence (\F\ \S\ \R\ \E\ \T\ \X0D\ \X0A\ \Xhh\), so it can never add a field, component or
// segment.
inline std::string EscapeHl7(const std::string& text) {
  std::string escaped;
  HL7Escape(text, escaped);
  return escaped;
}

// The inverse: \F\ \S\ \R\ \E\ \T\ and \Xhh..\ decoded; any other sequence is left as it stands.
inline std::string UnescapeHl7(const std::string& text) { return HL7Unescape(text); }

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_MESSAGES_ESCAPING_H_
