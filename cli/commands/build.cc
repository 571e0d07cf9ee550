// hl7xml build: reads the JSON object, fills the record and arguments, calls the builder.
#include "commands/build.h"

#include <algorithm>

#include "exit_codes.h"
#include "io/files.h"
#include "messages/message_build.h"
#include "messages/message_read.h"
#include "mllp/frame.h"

namespace hl7xml_cli {

namespace {

struct Source {
  std::string message;  // the subcommand's message name, or empty
  std::string input;    // the JSON file; standard input when empty or "-"
};

// The positional arguments: a message name first when there is one, then the input.
Source SourceOf(const BuildOptions& options) {
  std::vector<std::string> rest = options.arguments;
  Source source;
  if (!rest.empty()) {
    const std::vector<std::string> names = MessageKindNames();
    if (std::find(names.begin(), names.end(), rest.front()) != names.end()) {
      source.message = rest.front();
      rest.erase(rest.begin());
    }
  }
  if (rest.size() > 1 || (!rest.empty() && !options.in.empty())) {
    throw InputError(rest.back() + ": not a message (oru, ack, qry, qck, dsr), or a second input");
  }
  source.input = rest.empty() ? options.in : rest.front();
  return source;
}

// The values of the keys the builder writes itself must be what the message reads back.
void CheckDerivedKeys(const BuildRequest& request, const std::string& message, TextForm form) {
  if (request.derived.empty()) return;
  const Json back = ReadMessage(IdentifyMessage(message), form);
  for (const auto& [key, value] : request.derived.items()) {
    const Json written = back.value(key, Json());
    if (written != value) {
      throw InputError(key + ": the " + (request.encoding == Encoding::kXml ? "XML " : "") +
                       MessageKindName(request.kind) + " has no place for it (it writes " +
                       JsonLine(written) + ")");
    }
  }
}

}  // namespace

int RunBuild(const BuildOptions& options, std::ostream& out) {
  const Source source = SourceOf(options);
  const std::string inputName =
      source.input.empty() || source.input == "-" ? "standard input" : source.input;
  const Json object = ParseJson(ReadInput(source.input), inputName);
  const TextForm form = options.raw ? TextForm::kRaw : TextForm::kEscaped;
  const BuildRequest request = BuildRequestFromJson(
      object, MessageKindOf(object, source.message), EncodingOf(object, options.xml), form);
  const std::string built = BuildMessage(request);
  CheckDerivedKeys(request, built, form);
  const std::string message = WithHeader(built, options.header);
  WriteOutput(options.out, options.unframed ? Unframed(message) : message, out);
  return kExitOk;
}

}  // namespace hl7xml_cli
