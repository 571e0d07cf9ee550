// hl7xml build: reads the JSON object, fills the record and arguments, calls the builder.
#include "commands/build.h"

#include <algorithm>

#include "commands/subcommand.h"
#include "exit_codes.h"
#include "io/files.h"
#include "messages/message_build.h"
#include "messages/message_read.h"
#include "mllp/frame.h"

namespace hl7xml_cli {

namespace {

// Turns a JSON object into one HL7 message and writes it out. AddBuildCommand registers the
// options and the callback that hands them to RunBuild. RunBuild has SourceOf sort out the
// positional arguments, parses the input into a request, builds the message from it and lets
// CheckDerivedKeys read the result back. Header options and framing come after that check and the
// output is written last, so input that fails a check throws before anything is written.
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
    // Only the first word can be a message name, and it wins over a file of the same name: "oru
    // result.json" gives message oru and input result.json, while a file called oru has to be
    // given as ./oru or through --in.
    if (std::find(names.begin(), names.end(), rest.front()) != names.end()) {
      source.message = rest.front();
      rest.erase(rest.begin());
    }
  }
  // At most one input may be left, and --in counts as one: "a.json b.json" fails, and so does
  // "a.json --in b.json".
  if (rest.size() > 1 || (!rest.empty() && !options.in.empty())) {
    throw InputError(rest.back() + ": not a message (oru, ack, qry, qck, dsr), or a second input");
  }
  source.input = rest.empty() ? options.in : rest.front();
  return source;
}

// The values of the keys the builder writes itself must be what the message reads back.
void CheckDerivedKeys(const BuildRequest& request, const std::string& message, TextForm form) {
  // With no such keys there is nothing to compare, and the message is not parsed again.
  if (request.derived.empty()) return;
  const Json back = ReadMessage(IdentifyMessage(message), form);
  for (const auto& [key, value] : request.derived.items()) {
    // A key missing from what was read back counts as null, so it differs from every requested
    // value except null.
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
  const BuildRequest request = BuildRequestFromJson(object, MessageKindOf(object, source.message),
                                                    EncodingOf(object, options.xml), form);
  const std::string built = BuildMessage(request);
  // Checked before the header options are applied, so an MSH field they set cannot count as a
  // difference from the request.
  CheckDerivedKeys(request, built, form);
  const std::string message = WithHeader(built, options.header);
  WriteOutput(options.out, options.unframed ? Unframed(message) : message, out);
  return kExitOk;
}

void AddBuildCommand(Subcommands& commands) {
  // The options are held by commands rather than on this stack, because the option bindings and
  // the callback below refer to them after this function has returned.
  BuildOptions& build = commands.hold<BuildOptions>();
  CLI::App* command = commands.app().add_subcommand(
      "build",
      "Builds a message from a JSON object: the record's fields under their record names, Items "
      "as an array of objects, and the message's own arguments (messageControlId, "
      "acknowledgmentCode, textMessage, errorCondition, triggerEvent, queryId, sampleId, "
      "startTime, endTime, queryResponseStatus, setId). It takes what read prints: \"type\" "
      "names the message when no subcommand does (and must match it when one does), "
      "\"encoding\" XML builds XML. Texts holding | ^ ~ \\ &, CR or LF are written with HL7 "
      "escape sequences. Writes the MLLP-framed message.");
  // The parser only limits the number of words to two; SourceOf decides which is the message and
  // which the input.
  command
      ->add_option("arguments", build.arguments,
                   "the message (default: the JSON's \"type\") and the JSON file (- or none: "
                   "standard input)")
      ->expected(0, 2)
      ->type_name("[oru|ack|qry|qck|dsr] [FILE|-]");
  command->add_flag("--xml", build.xml, "HL7 v2 XML instead of ER7");
  command->add_option("--in", build.in, "JSON file (default: standard input)");
  command->add_option("--out", build.out, "message file (default: standard output)");
  command->add_flag("--unframed", build.unframed, "leave out the MLLP frame");
  command->add_flag("--raw", build.raw, "texts go into the fields as given, unescaped");
  AddHeaderOptions(command, build.header);
  command->footer(
      Footer("hl7xml build oru --in result.json --out result.hl7\n  hl7xml read result.hl7 | "
             "hl7xml build -"));
  commands.runs(command, [&build, &out = commands.out()] { return RunBuild(build, out); });
}

}  // namespace hl7xml_cli
