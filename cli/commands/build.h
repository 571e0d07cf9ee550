// hl7xml build: a JSON object to a message built by the library.
#ifndef HL7XML_CLI_COMMANDS_BUILD_H_
#define HL7XML_CLI_COMMANDS_BUILD_H_

#include <ostream>
#include <string>
#include <vector>

#include "messages/header_options.h"

namespace hl7xml_cli {

class Subcommands;

struct BuildOptions {
  // [oru|ack|qry|qck|dsr] [FILE|-]: the message (else the JSON's "type" names it) and the input.
  std::vector<std::string> arguments;
  bool xml = false;
  std::string in;   // JSON file; standard input when empty or "-"
  std::string out;  // message file; standard output when empty or "-"
  bool unframed = false;
  bool raw = false;      // texts go into fields as given, without HL7 escaping
  HeaderOptions header;  // MSH fields set after the library built the message
};

// Writes the built message; returns the exit code. Throws InputError for bad input.
int RunBuild(const BuildOptions& options, std::ostream& out);

// Declares build on the command line: its options, help and run.
void AddBuildCommand(Subcommands& commands);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_COMMANDS_BUILD_H_
