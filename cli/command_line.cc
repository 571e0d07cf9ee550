// The hl7xml command line: the subcommands, each declared by its own file, parsed and run.
#include "command_line.h"

#include <CLI/CLI.hpp>

#include "HL7XML.h"
#include "commands/build.h"
#include "commands/convert.h"
#include "commands/help.h"
#include "commands/listen.h"
#include "commands/query.h"
#include "commands/queue.h"
#include "commands/read.h"
#include "commands/send.h"
#include "commands/show.h"
#include "commands/subcommand.h"
#include "commands/to_er7.h"
#include "commands/validate.h"
#include "exit_codes.h"

namespace hl7xml_cli {

int RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out,
                   std::ostream& err) {
  CLI::App app{
      "Builds, reads and converts HL7 v2.3.1 messages with the hl7xml library, and "
      "exchanges them with a LIS over MLLP."};
  app.formatter(HelpFormatter());
  app.set_version_flag("--version", HL7XML_VERSION_STRING);
  app.require_subcommand(1);
  app.footer(std::string("\n") + kExitCodesHelp + "\n");

  // In the order help lists them.
  Subcommands commands(app, out, err);
  AddBuildCommand(commands);
  AddReadCommand(commands);
  AddShowCommand(commands);
  AddToEr7Command(commands);
  AddValidateCommand(commands);
  AddConvertCommand(commands);
  AddSendCommand(commands);
  AddQueryCommand(commands);
  AddListenCommand(commands);
  AddQueueCommand(commands);

  if (const std::string unknown = UnknownSubcommand(app, arguments); !unknown.empty()) {
    err << "hl7xml: " << unknown << '\n';
    return kExitBadInput;
  }
  std::vector<const char*> argv{"hl7xml"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& error) {
    return app.exit(error, out, err) == 0 ? kExitOk : kExitBadInput;
  }
  return commands.exitCode();
}

}  // namespace hl7xml_cli
