// hl7xml validate: each message of the files checked against its HL7 version and a profile.
#ifndef HL7XML_CLI_VALIDATE_COMMAND_H_
#define HL7XML_CLI_VALIDATE_COMMAND_H_

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "hl7_validate.h"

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

// The profile in file (at most 1 MiB); nothing for an empty name. Throws InputError naming the
// file and, for a bad profile, the key.
std::optional<hl7::Profile> ReadProfile(const std::string& file);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_VALIDATE_COMMAND_H_
