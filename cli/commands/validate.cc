// hl7xml validate: the files' messages cut as every subcommand cuts them, each validated once.
#include "commands/validate.h"

#include <optional>

#include "commands/subcommand.h"
#include "exit_codes.h"
#include "hl7_validate.h"
#include "io/files.h"
#include "messages/message_split.h"

namespace hl7xml_cli {

namespace {

// Reads the profile once, then takes the files in order, cuts each into messages and prints a
// report for each message as soon as it is validated. A bad profile therefore ends the run before
// any message is read, while a file without messages ends it after the reports of the files before
// it. Only errors turn the exit code to rejected; warnings and information are printed without
// changing it.
std::string Counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Prints the findings first and the summary last, so a message without findings still gets one
// line. One error and no warnings read as "1 error, 0 warnings".
void PrintLines(const hl7::ValidationReport& report, const std::string& name, std::ostream& out) {
  for (const hl7::Finding& finding : report.findings) {
    // A finding without a path concerns no single place and is shown under (message).
    out << (finding.path.empty() ? std::string("(message)") : finding.path) << "  "
        << hl7::severityName(finding.severity) << "  " << finding.text
        << (finding.fromProfile ? "  [profile]" : "") << '\n';
  }
  out << name << ": " << (report.messageType.empty() ? std::string("no type") : report.messageType)
      << (report.version.empty() ? std::string() : " v" + report.version) << ", "
      << Counted(report.errors(), "error", "errors") << ", "
      << Counted(report.count(hl7::Severity::warning), "warning", "warnings") << ", "
      << Counted(report.count(hl7::Severity::information), "information", "information") << "\n";
}

}  // namespace

std::optional<hl7::Profile> ReadProfile(const std::string& file) {
  // The limit is 1048576 bytes, handed to ReadInput for the profile alone; message files are read
  // without it.
  constexpr std::size_t kMaxProfileBytes = std::size_t{1} << 20;
  // An empty result means that no profile was asked for. One that was asked for and does not parse
  // throws below, so it is never mistaken for none.
  if (file.empty()) return std::nullopt;
  std::string error;
  std::optional<hl7::Profile> profile =
      hl7::Profile::parse(ReadInput(file, kMaxProfileBytes), &error);
  if (!profile) throw InputError(file + ": bad profile: " + error);
  return profile;
}

int RunValidate(const ValidateOptions& options, std::ostream& out) {
  const std::optional<hl7::Profile> profile = ReadProfile(options.profile);
  const std::vector<std::string> files =
      options.files.empty() ? std::vector<std::string>{"-"} : options.files;
  bool anyError = false;
  for (const std::string& file : files) {
    const std::vector<std::string> messages = SplitMessages(ReadInput(file));
    // Every file must hold a message, unlike in send, where one file with a message is enough.
    if (messages.empty()) throw InputError(file + ": no message");
    for (std::size_t i = 0; i < messages.size(); ++i) {
      // The pointer refers to the profile read above, which lives through all the files; null
      // means validation without one.
      const hl7::ValidationReport report =
          hl7::validate(messages[i], profile ? &*profile : nullptr);
      anyError = anyError || report.errors() > 0;
      // Numbers start at 1 again in each file, so the second message of lab.hl7 is "lab.hl7
      // message 2".
      const std::string name = (file == "-" ? std::string("standard input") : file) + " message " +
                               std::to_string(i + 1);
      if (options.json) {
        out << report.toJson() << '\n';
      } else {
        PrintLines(report, name, out);
      }
    }
  }
  return anyError ? kExitRejected : kExitOk;
}

void AddValidateCommand(Subcommands& commands) {
  ValidateOptions& validate = commands.hold<ValidateOptions>();
  CLI::App* command = commands.app().add_subcommand(
      "validate",
      "Checks each ER7 message of the files against its HL7 version (chosen by MSH-12, as "
      "convert chooses its dictionary): required segments and their order and repetitions, "
      "required fields, lengths, repetitions, the formats of NM, SI, DT, TM and date/times, and "
      "the values of HL7 tables; and against a profile of the LIS's own rules. One line per "
      "finding (path, severity, text) and a summary per message. Exit 1 when any message has "
      "an error, 2 for a file or profile that cannot be read or a bad profile.");
  command->add_option("files", validate.files, "message files, or - for standard input");
  command->add_option("--profile", validate.profile, "a JSON profile (see the README)");
  command->add_flag("--json", validate.json, "one JSON report per message");
  command->footer(Footer("hl7xml validate result.hl7 --profile lis.json"));
  // The run takes no err: its failures are thrown, and the guard set up by runs prints them.
  commands.runs(command, [&validate, &out = commands.out()] { return RunValidate(validate, out); });
}

}  // namespace hl7xml_cli
