// hl7xml to-er7: any HL7 v2 XML message encoded as ER7 by the library's general encoder.
#ifndef HL7XML_CLI_COMMANDS_TO_ER7_H_
#define HL7XML_CLI_COMMANDS_TO_ER7_H_

#include <ostream>
#include <string>

namespace hl7xml_cli {

class Subcommands;

struct ToEr7Options {
  std::string input;  // a file, or standard input when empty or "-"
  bool framed = false;
};

// Writes the ER7 text (segments ended by CR); kExitBadInput, with the reason on err, when the
// input is no well-formed XML message that ER7 can carry.
int RunToEr7(const ToEr7Options& options, std::ostream& out, std::ostream& err);

// Declares to-er7 on the command line: its options, help and run.
void AddToEr7Command(Subcommands& commands);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_COMMANDS_TO_ER7_H_
