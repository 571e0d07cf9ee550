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
namespace {

// An answer line without a code falls back to an empty string and so counts as not accepted.
bool IsAccepted(const Json& answer) {
  const std::string code = answer.value("acknowledgmentCode", "");
  return code == "AA" || code == "CA";
}

// One message sent and answered, with up to retries resends on a new connection; attempts
// counts the sends.
MessageIdentity Deliver(MllpClient& client, const std::string& message, int retries, int& attempts,
                        Json& ignored, std::ostream& err) {
  // With retries at 2 there are at most 3 sends: the third failure finds attempts 3 > 2 and
  // rethrows. attempts belongs to the caller, so the count is still readable after the throw.
  for (attempts = 1;; ++attempts) {
    try {
      return Exchange(client, message, ignored);
    } catch (const TransportError& error) {
      if (attempts > retries) throw;
      err << "hl7xml send: " << error.what() << "; retrying\n";
    }
  }
}

}  // namespace

std::vector<Outgoing> CollectMessages(const std::vector<std::string>& files,
                                      const HeaderOptions& header) {
  std::vector<Outgoing> outgoing;
  // "-" stands for standard input, so an empty list is handled by the same loop as named files.
  const std::vector<std::string> sources = files.empty() ? std::vector<std::string>{"-"} : files;
  for (const std::string& file : sources) {
    // One file may hold several messages; each becomes its own entry with the same file name.
    for (std::string& message : SplitMessages(ReadInput(file))) {
      outgoing.push_back({file, WithHeader(message, header)});
    }
  }
  if (outgoing.empty()) throw InputError("no message to send");
  return outgoing;
}

int RunSend(const SendOptions& options, std::ostream& out, std::ostream& err) {
  std::string host, port;
  SplitHostPort(options.target, host, port);
  // Every file is read before the client is created, so bad input in the last file stops the run
  // before the first message goes out.
  const auto outgoing = CollectMessages(options.files, options.header);
  MllpClient client(
      host, port, std::chrono::milliseconds(static_cast<long long>(options.timeoutSeconds * 1000)));
  if (options.trace) client.setTrace(&err);
  int exitCode = kExitOk;
  for (const Outgoing& item : outgoing) {
    // Taken once per message, outside Deliver, so roundTripMs includes failed tries and not just
    // the last one.
    const auto start = std::chrono::steady_clock::now();
    Json line = Json::object();
    line["file"] = item.file;
    Json ignored = Json::array();
    int attempts = 0;
    MessageIdentity answer;
    try {
      answer = Deliver(client, item.message, options.retries, attempts, ignored, err);
    } catch (const TransportError& error) {
      line["error"] = error.what();
      line["attempts"] = attempts;
      if (!ignored.empty()) line["ignored"] = std::move(ignored);
      out << JsonLine(line) << std::endl;
      err << "hl7xml send: " << item.file << ": " << error.what() << '\n';
      // Ends the run at the first message without an answer: the remaining ones are not sent, and
      // this code replaces an earlier kExitRejected.
      return kExitTransport;
    }
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    line["answerType"] = answer.type;
    line.update(AcknowledgmentJson(answer));
    // Cuts the time to three decimals: 12.3456 ms becomes 12345 and then 12.345.
    line["roundTripMs"] =
        static_cast<double>(static_cast<long long>(elapsed.count() * 1000)) / 1000;
    line["attempts"] = attempts;
    if (!ignored.empty()) line["ignored"] = std::move(ignored);
    out << JsonLine(line) << std::endl;
    // A rejection is remembered but does not stop the loop, and later acceptances do not clear it.
    if (!IsAccepted(line)) exitCode = kExitRejected;
  }
  client.close();
  return exitCode;
}

}  // namespace hl7xml_cli
