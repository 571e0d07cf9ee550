// The tool's command line run in-process, with what it wrote to each stream.
#ifndef HL7XML_TESTS_CLI_COMMAND_RUN_H_
#define HL7XML_TESTS_CLI_COMMAND_RUN_H_

#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"

namespace hl7xml_cli {

struct CommandRun {
  int exitCode;
  std::string out;
  std::string err;
};

inline CommandRun Hl7xml(const std::vector<std::string>& arguments) {
  std::ostringstream out, err;
  const int exitCode = RunCommandLine(arguments, out, err);
  return {exitCode, out.str(), err.str()};
}

}  // namespace hl7xml_cli

#endif  // HL7XML_TESTS_CLI_COMMAND_RUN_H_
