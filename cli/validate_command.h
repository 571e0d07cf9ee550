// hl7xml validate: each message of the files checked against its HL7 version and a profile.
#ifndef HL7XML_CLI_VALIDATE_COMMAND_H_
#define HL7XML_CLI_VALIDATE_COMMAND_H_

#include <ostream>
#include <string>
#include <vector>

namespace hl7xml_cli {

struct ValidateOptions {
  std::vector<std::string> files;  // "-" for standard input
  std::string profile;             // a JSON profile file, or empty
  bool json = false;               // one JSON report per message instead of lines
};

// Prints one line per finding and a summary per message (or one JSON report per message).
// kExitOk when no message has an error, kExitRejected when one has; a file or profile that
// cannot be read or a bad profile throws InputError (the profile's error names the key).
int RunValidate(const ValidateOptions& options, std::ostream& out);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_VALIDATE_COMMAND_H_
