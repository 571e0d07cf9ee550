// hl7xml to-er7: the general XML-to-ER7 encoder on the input, with or without the frame.
#include "commands/to_er7.h"

#include "commands/subcommand.h"
#include "exit_codes.h"
#include "hl7_convert.h"
#include "io/files.h"
#include "mllp/frame.h"

namespace hl7xml_cli {

// Reads the whole input, passes it through Unframed and encodes it as ER7 in memory, so that
// nothing is written when the encoding fails. The frame is added only after that, so --framed
// changes what surrounds the ER7 text and not the text itself. A failure is reported here and
// returned as a code, while errors thrown on reading go up to the guard around the subcommand's
// run.
int RunToEr7(const ToEr7Options& options, std::ostream& out, std::ostream& err) {
  std::string er7, error;
  if (!hl7::encodeER7(Unframed(ReadInput(options.input)), er7, error)) {
    err << "hl7xml to-er7: not an HL7 v2 XML message: " << error << "\n";
    return kExitBadInput;
  }
  WriteOutput("", options.framed ? Framed(er7) : er7, out);
  return kExitOk;
}

void AddToEr7Command(Subcommands& commands) {
  // Parsing fills this object after the function returns, and the run below reads it.
  ToEr7Options& toEr7 = commands.hold<ToEr7Options>();
  CLI::App* command = commands.app().add_subcommand(
      "to-er7",
      "Encodes any HL7 v2 XML message (the converter's documents and the library's built XML "
      "alike) as ER7 text: every segment, each value at the place its element's name numbers, "
      "repetitions joined, texts escaped. Malformed XML exits 2 with the reason.");
  command->add_option("input", toEr7.input, "XML file, or - for standard input")
      ->type_name("FILE|-");
  command->add_flag("--framed", toEr7.framed, "write the MLLP frame around the message");
  command->footer(Footer("hl7xml to-er7 result.xml"));
  commands.runs(command, [&toEr7, &out = commands.out(), &err = commands.err()] {
    return RunToEr7(toEr7, out, err);
  });
}

}  // namespace hl7xml_cli
