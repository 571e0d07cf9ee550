// The routing fields of MSH that send, query, build and queue add set on request: MSH-3 to
// MSH-6 and MSH-10 ("auto" for a new control id from the library).
#ifndef HL7XML_CLI_MESSAGES_HEADER_OPTIONS_H_
#define HL7XML_CLI_MESSAGES_HEADER_OPTIONS_H_

#include <optional>
#include <string>

namespace hl7xml_cli {

struct HeaderOptions {
  std::optional<std::string> sendingApplication;    // MSH-3
  std::optional<std::string> sendingFacility;       // MSH-4
  std::optional<std::string> receivingApplication;  // MSH-5
  std::optional<std::string> receivingFacility;     // MSH-6
  std::optional<std::string> controlId;             // MSH-10; "auto": a new one
  bool any() const;
};

// A new message control id from the library (at most 20 characters, never repeated within the
// process).
std::string NewControlId();

// The ER7 message (framed or not, framed alike afterwards) with the fields asked for set; the
// others stay as they are. Throws InputError for an XML message or a value holding "|", CR, LF
// or a frame byte, which would change the message's structure.
std::string WithHeader(const std::string& message, const HeaderOptions& header);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_MESSAGES_HEADER_OPTIONS_H_
