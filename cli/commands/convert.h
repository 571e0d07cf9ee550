// hl7xml convert: ER7 messages to HL7 v2 XML documents through the library's converter.
#ifndef HL7XML_CLI_COMMANDS_CONVERT_H_
#define HL7XML_CLI_COMMANDS_CONVERT_H_

#include <ostream>
#include <string>

namespace hl7xml_cli {

class Subcommands;

struct ConvertOptions {
  std::string input;       // a file, or standard input when empty or "-"
  std::string dictionary;  // folder holding hl7v2xml.dat; empty: the library's lookup order
  bool pretty = false;
  std::string outDir;  // one file per message there; standard output when empty
  unsigned jobs = 0;   // threads converting; 0: the processors available
};

// Writes one document per message, in input order whatever the jobs (only documents on out;
// warnings and progress on err). kExitRejected when a message gave no document, else kExitPartial
// when the converter could not keep everything. Throws InputError for a bad input, dictionary or
// folder.
int RunConvert(const ConvertOptions& options, std::ostream& out, std::ostream& err);

// Declares convert on the command line: its options, help and run.
void AddConvertCommand(Subcommands& commands);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_COMMANDS_CONVERT_H_
