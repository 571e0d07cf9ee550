// hl7xml to-er7: the general XML-to-ER7 encoder on the input, with or without the frame.
#include "to_er7_command.h"

#include "exit_codes.h"
#include "files.h"
#include "hl7_convert.h"
#include "mllp.h"

namespace hl7xml_cli {

int RunToEr7(const ToEr7Options& options, std::ostream& out, std::ostream& err) {
  std::string er7, error;
  if (!hl7::encodeER7(Unframed(ReadInput(options.input)), er7, error)) {
    err << "hl7xml to-er7: not an HL7 v2 XML message: " << error << "\n";
    return kExitBadInput;
  }
  WriteOutput("", options.framed ? Framed(er7) : er7, out);
  return kExitOk;
}

}  // namespace hl7xml_cli
