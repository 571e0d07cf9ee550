// hl7xml read: a received message read by the library's readers, printed as JSON.
#ifndef HL7XML_CLI_COMMANDS_READ_H_
#define HL7XML_CLI_COMMANDS_READ_H_

#include <ostream>
#include <string>

namespace hl7xml_cli {

class Subcommands;

struct ReadOptions {
  std::string input;  // a file, or standard input when empty or "-"
  bool raw = false;   // escape sequences stay as received
};

// Prints one JSON line per message of the input. Returns kExitRejected, after printing the
// others, when a message is not read (the reason on err).
int RunRead(const ReadOptions& options, std::ostream& out, std::ostream& err);

// Declares read on the command line: its options, help and run.
void AddReadCommand(Subcommands& commands);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_COMMANDS_READ_H_
