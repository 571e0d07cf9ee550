// The whole hl7xml command line as one call, so tests run it in-process.
#ifndef HL7XML_CLI_COMMAND_LINE_H_
#define HL7XML_CLI_COMMAND_LINE_H_

#include <ostream>
#include <string>
#include <vector>

namespace hl7xml_cli {

// Parses the arguments (without the program name), runs the subcommand and returns its exit
// code; help and errors go to out and err.
int RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_COMMAND_LINE_H_
