// hl7xml read: detects ER7 or XML and the type of each message, then reads it.
#include "commands/read.h"

#include "exit_codes.h"
#include "io/files.h"
#include "messages/message_read.h"
#include "messages/message_split.h"

namespace hl7xml_cli {

int RunRead(const ReadOptions& options, std::ostream& out, std::ostream& err) {
  const auto messages = SplitMessages(ReadInput(options.input));
  if (messages.empty()) throw InputError("no message in the input");
  int exitCode = kExitOk;
  int number = 0;
  for (const std::string& message : messages) {
    ++number;
    try {
      std::vector<std::string> warnings;
      const Json json = ReadMessage(IdentifyMessage(message),
                                    options.raw ? TextForm::kRaw : TextForm::kEscaped, &warnings);
      out << JsonLine(json) << '\n';
      for (const std::string& warning : warnings) {
        err << "hl7xml read: message " << number << ": stored less than it holds: " << warning
            << '\n';
      }
      if (!warnings.empty() && exitCode == kExitOk) exitCode = kExitPartial;
    } catch (const RejectedError& error) {
      err << "hl7xml read: " << error.what() << '\n';
      exitCode = kExitRejected;
    }
  }
  out.flush();
  return exitCode;
}

}  // namespace hl7xml_cli
