// hl7xml send: each message framed, sent, and its own answer's MSA read.
#include "commands/send.h"

#include <chrono>

#include "HL7XML.h"
#include "commands/subcommand.h"
#include "exit_codes.h"
#include "io/files.h"
#include "messages/message_read.h"
#include "messages/message_split.h"
#include "mllp/answer_match.h"
#include "mllp/client.h"

namespace hl7xml_cli {

// Sends the messages one after the other through a single client and prints a JSON line for each
// as its answer comes. All files are read and cut before the first send, so a file that cannot be
// read or an input without messages ends the run with nothing sent. A negative answer lets the
// loop go on, while a message without an answer ends it. AddSendCommand ties the options to an
// object held by the command line, which the run reads once parsing has filled it.
std::vector<Outgoing> CollectMessages(const std::vector<std::string>& files,
                                      const HeaderOptions& header) {
  std::vector<Outgoing> outgoing;
  const std::vector<std::string> sources = files.empty() ? std::vector<std::string>{"-"} : files;
  for (const std::string& file : sources) {
    for (std::string& message : SplitMessages(ReadInput(file))) {
      outgoing.push_back({file, WithHeader(message, header)});
    }
  }
  // A file without messages adds nothing and is passed over as long as another file has one.
  if (outgoing.empty()) throw InputError("no message to send");
  return outgoing;
}

int RunSend(const SendOptions& options, std::ostream& out, std::ostream& err) {
  const auto client =
      PeerClient(options.target, options.timeoutSeconds, options.trace ? &err : nullptr);
  UseTls(*client, options.tls, "send", err);
  const auto outgoing = CollectMessages(options.files, options.header);
  client->setRetryNotice(
      [&err](const std::string& reason) { err << "hl7xml send: " << reason << "; retrying\n"; });
  int exitCode = kExitOk;
  for (const Outgoing& item : outgoing) {
    // The clock starts before send, which does its own retries, so roundTripMs covers the failed
    // attempts as well as the answered one.
    const auto start = std::chrono::steady_clock::now();
    const hl7::link::Answer answer = client->send(item.message, options.retries);
    Json line = Json::object();
    line["file"] = item.file;
    // Without an answer the rest of the messages stay unsent, and kExitTransport takes the place
    // of a kExitRejected noted earlier.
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
    // Cut, not rounded, to three decimals: 12.3456 ms becomes 12345.6, then 12345, then 12.345.
    line["roundTripMs"] =
        static_cast<double>(static_cast<long long>(elapsed.count() * 1000)) / 1000;
    line["attempts"] = answer.attempts;
    AddIgnored(line, answer.ignored);
    out << JsonLine(line) << std::endl;
    // The code is only ever raised here, so a later accepted message does not hide an earlier
    // refusal.
    if (answer.status != hl7::link::Answer::kAccepted) exitCode = kExitRejected;
  }
  client->close();
  return exitCode;
}

namespace {

constexpr int kMostRetries = 1000;

}  // namespace

void AddSendCommand(Subcommands& commands) {
  SendOptions& send = commands.hold<SendOptions>();
  CLI::App* command = commands.app().add_subcommand(
      "send",
      "Sends each message of the files over MLLP (framing it when needed), waits for its answer "
      "(the first ACK whose MSA-2 is the message's MSH-10; other frames are listed as ignored) "
      "and prints one JSON line per message: the answer's MSA-1, MSA-2, MSA-3, the round-trip "
      "time and the attempts. Delivery is at least once: a resend may reach a LIS that has the "
      "message already. Exit 0 when every answer is AA or CA, 1 when any is not.");
  command->add_option("target", send.target, "HOST:PORT of the LIS")->required();
  command->add_option("files", send.files, "message files (default: standard input)");
  AddPeerOptions(command, send.timeoutSeconds, send.trace);
  command->add_option("--retries", send.retries, "resends after a transport error or timeout")
      ->check(CLI::Range(0, kMostRetries))
      ->capture_default_str();
  AddHeaderOptions(command, send.header);
  AddTlsClientOptions(command, send.tls);
  command->footer(Footer("hl7xml send 127.0.0.1:2575 result.hl7"));
  commands.runs(command, [&send, &out = commands.out(), &err = commands.err()] {
    return RunSend(send, out, err);
  });
}

}  // namespace hl7xml_cli
