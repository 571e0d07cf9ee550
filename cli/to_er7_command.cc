// hl7xml to-er7: XML2HL7 on the input, with or without the frame.
#include "to_er7_command.h"

#include "HL7XML.h"
#include "exit_codes.h"
#include "files.h"
#include "mllp.h"

namespace hl7xml_cli {

int RunToEr7(const ToEr7Options& options, std::ostream& out, std::ostream& err) {
  CHL7XML hl7;
  const std::string er7 = hl7.XML2HL7(Unframed(ReadInput(options.input)));
  if (er7.empty()) {
    err << "hl7xml to-er7: the input holds no XML message element\n";
    return kExitRejected;
  }
  const std::string message = Unframed(er7);
  WriteOutput("", options.framed ? Framed(message) : message, out);
  return kExitOk;
}

}  // namespace hl7xml_cli
