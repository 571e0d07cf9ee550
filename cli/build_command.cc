// hl7xml build: reads the JSON object, fills the record and arguments, calls the builder.
#include "build_command.h"

#include "exit_codes.h"
#include "files.h"
#include "message_build.h"
#include "mllp.h"

namespace hl7xml_cli {

int RunBuild(const BuildOptions& options, std::ostream& out) {
  const std::string inputName =
      options.in.empty() || options.in == "-" ? "standard input" : options.in;
  const Json object = ParseJson(ReadInput(options.in), inputName);
  const BuildRequest request = BuildRequestFromJson(
      object, MessageKindNamed(options.message), options.xml ? Encoding::kXml : Encoding::kEr7,
      options.raw ? TextForm::kRaw : TextForm::kEscaped);
  const std::string message = WithHeader(BuildMessage(request), options.header);
  WriteOutput(options.out, options.unframed ? Unframed(message) : message, out);
  return kExitOk;
}

}  // namespace hl7xml_cli
