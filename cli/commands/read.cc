// hl7xml read: detects ER7 or XML and the type of each message, then reads it.
#include "commands/read.h"

#include "commands/subcommand.h"
#include "exit_codes.h"
#include "io/files.h"
#include "messages/message_read.h"
#include "messages/message_split.h"

namespace hl7xml_cli {

// Splits the input into messages and reads each on its own, printing one JSON line for every
// message that could be read. Warnings and rejections go to err, and the exit code sums up the
// worst outcome: a rejection outranks a partial read, which outranks success. Input without a
// single message throws InputError instead.
int RunRead(const ReadOptions& options, std::ostream& out, std::ostream& err) {
  const auto messages = SplitMessages(ReadInput(options.input));
  if (messages.empty()) throw InputError("no message in the input");
  int exitCode = kExitOk;
  int number = 0;
  for (const std::string& message : messages) {
    ++number;
    // Inside the loop, so a rejected message costs only its own line and the ones after it are
    // still read. Other exceptions end the run.
    try {
      std::vector<std::string> warnings;
      const Json json = ReadMessage(IdentifyMessage(message),
                                    options.raw ? TextForm::kRaw : TextForm::kEscaped, &warnings);
      out << JsonLine(json) << '\n';
      for (const std::string& warning : warnings) {
        err << "hl7xml read: message " << number << ": stored less than it holds: " << warning
            << '\n';
      }
      // Only raises the code from kExitOk: if message 1 is rejected and message 2 has warnings,
      // the result stays kExitRejected.
      if (!warnings.empty() && exitCode == kExitOk) exitCode = kExitPartial;
    } catch (const RejectedError& error) {
      err << "hl7xml read: " << error.what() << '\n';
      exitCode = kExitRejected;
    }
  }
  out.flush();
  return exitCode;
}

void AddReadCommand(Subcommands& commands) {
  ReadOptions& read = commands.hold<ReadOptions>();
  CLI::App* command = commands.app().add_subcommand(
      "read",
      "Reads ER7 or XML messages, framed or not, with the library's readers and prints one JSON "
      "object per message: its type and what the readers give for it, which build takes back. "
      "What the record could not keep (items beyond 50, values cut to their field, a DSR off "
      "the line map) is warned on standard error, exit 3. Escape sequences are decoded unless "
      "--raw.");
  command->add_option("input", read.input, "message file, or - for standard input")
      ->type_name("FILE|-");
  command->add_flag("--raw", read.raw, "keep escape sequences as received");
  command->footer(Footer("hl7xml read result.hl7"));
  commands.runs(command, [&read, &out = commands.out(), &err = commands.err()] {
    return RunRead(read, out, err);
  });
}

}  // namespace hl7xml_cli
