// hl7xml send: each message framed, sent, and its own answer's MSA read.
#include "send_command.h"

#include <chrono>

#include "HL7XML.h"
#include "answer_match.h"
#include "exit_codes.h"
#include "files.h"
#include "message_read.h"
#include "message_split.h"
#include "mllp_client.h"

namespace hl7xml_cli {

// Gathers the messages of all files, or of standard input, into one list with the header options
// applied, then sends them in order through a single client. Because the list is complete before
// the first send, input without a message throws before any goes out. Each message sent yields one
// JSON line on out, while notices and errors go to err. A refused message only changes the exit
// code, but one without an answer ends the run.
std::vector<Outgoing> CollectMessages(const std::vector<std::string>& files,
                                      const HeaderOptions& header) {
  std::vector<Outgoing> outgoing;
  const std::vector<std::string> sources = files.empty() ? std::vector<std::string>{"-"} : files;
  for (const std::string& file : sources) {
    for (std::string& message : SplitMessages(ReadInput(file))) {
      outgoing.push_back({file, WithHeader(message, header)});
    }
  }
  if (outgoing.empty()) throw InputError("no message to send");
  return outgoing;
}

int RunSend(const SendOptions& options, std::ostream& out, std::ostream& err) {
  const auto client = PeerClient(options.target, options.timeoutSeconds,
                                 options.trace ? &err : nullptr);
  UseTls(*client, options.tls, "send", err);
  const auto outgoing = CollectMessages(options.files, options.header);
  client->setRetryNotice(
      [&err](const std::string& reason) { err << "hl7xml send: " << reason << "; retrying\n"; });
  int exitCode = kExitOk;
  for (const Outgoing& item : outgoing) {
    // Taken before send, so roundTripMs includes the time spent on retries.
    const auto start = std::chrono::steady_clock::now();
    const hl7::link::Answer answer = client->send(item.message, options.retries);
    Json line = Json::object();
    line["file"] = item.file;
    // The messages after this one are not sent, and kExitTransport replaces a kExitRejected noted
    // earlier.
    if (answer.status == hl7::link::Answer::kNone) {
      line["error"] = answer.error;
      line["attempts"] = answer.attempts;
      AddIgnored(line, answer.ignored);
      out << JsonLine(line) << std::endl;
      err << "hl7xml send: " << item.file << ": " << answer.error << '\n';
      return kExitTransport;
    }
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    line["answerType"] = answer.type;
    line.update(AcknowledgmentJson(IdentityOf(answer)));
    // Cuts to whole microseconds: 12.3456 ms becomes 12345, then 12.345.
    line["roundTripMs"] =
        static_cast<double>(static_cast<long long>(elapsed.count() * 1000)) / 1000;
    line["attempts"] = answer.attempts;
    AddIgnored(line, answer.ignored);
    out << JsonLine(line) << std::endl;
    // Never set back, so one refusal decides the exit code even when later messages are accepted.
    if (answer.status != hl7::link::Answer::kAccepted) exitCode = kExitRejected;
  }
  client->close();
  return exitCode;
}

}  // namespace hl7xml_cli
