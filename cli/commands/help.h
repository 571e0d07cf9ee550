// The command line's help: texts wrapped at 100 columns, subcommands listed by their first
// sentence, and the answer to a first word that names no subcommand.
#ifndef HL7XML_CLI_COMMANDS_HELP_H_
#define HL7XML_CLI_COMMANDS_HELP_H_

#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

namespace hl7xml_cli {

// The formatter of every help text; set on the app before its subcommands, which take it over.
std::shared_ptr<CLI::Formatter> HelpFormatter();

// "unknown subcommand biuld; did you mean build? (hl7xml --help lists them)" when the first
// argument names no subcommand of app; empty when it does or is an option.
std::string UnknownSubcommand(const CLI::App& app, const std::vector<std::string>& arguments);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_COMMANDS_HELP_H_
