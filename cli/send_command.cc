// hl7xml send: each message framed, sent, and its answer's MSA read.
#include "send_command.h"

#include <chrono>

#include "HL7XML.h"
#include "exit_codes.h"
#include "files.h"
#include "message_read.h"
#include "message_split.h"
#include "mllp_client.h"

namespace hl7xml_cli {
namespace {

struct Outgoing {
  std::string file;
  std::string message;
};

std::vector<Outgoing> CollectMessages(const std::vector<std::string>& files) {
  std::vector<Outgoing> outgoing;
  const std::vector<std::string> sources = files.empty() ? std::vector<std::string>{"-"} : files;
  for (const std::string& file : sources) {
    for (std::string& message : SplitMessages(ReadInput(file))) {
      outgoing.push_back({file, std::move(message)});
    }
  }
  if (outgoing.empty()) throw InputError("no message to send");
  return outgoing;
}

bool IsAccepted(const Json& answer) {
  const std::string code = answer.value("acknowledgmentCode", "");
  return code == "AA" || code == "CA";
}

// One message sent and answered, with up to retries resends on a new connection.
std::string Exchange(MllpClient& client, bool& connected, const std::string& message, int retries,
                     std::ostream& err) {
  for (int attempt = 0;; ++attempt) {
    try {
      if (!connected) client.connect();
      connected = true;
      client.send(message);
      return client.receive();
    } catch (const TransportError& error) {
      connected = false;
      client.close();
      if (attempt >= retries) throw;
      err << "hl7xml send: " << error.what() << "; retrying\n";
    }
  }
}

}  // namespace

int RunSend(const SendOptions& options, std::ostream& out, std::ostream& err) {
  std::string host, port;
  SplitHostPort(options.target, host, port);
  const auto outgoing = CollectMessages(options.files);
  MllpClient client(
      host, port, std::chrono::milliseconds(static_cast<long long>(options.timeoutSeconds * 1000)));
  if (options.trace) client.setTrace(&err);
  bool connected = false;
  int exitCode = kExitOk;
  for (const Outgoing& item : outgoing) {
    const auto start = std::chrono::steady_clock::now();
    std::string answer;
    try {
      answer = Exchange(client, connected, item.message, options.retries, err);
    } catch (const TransportError& error) {
      err << "hl7xml send: " << item.file << ": " << error.what() << '\n';
      return kExitTransport;
    }
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    Json line = Json::object();
    line["file"] = item.file;
    try {
      const MessageIdentity identity = IdentifyMessage(answer);
      line["answerType"] = identity.type;
      line.update(AcknowledgmentJson(identity));
    } catch (const RejectedError& error) {
      line["error"] = std::string("the answer is ") + error.what();
    }
    line["roundTripMs"] =
        static_cast<double>(static_cast<long long>(elapsed.count() * 1000)) / 1000;
    out << JsonLine(line) << std::endl;
    if (!IsAccepted(line)) exitCode = kExitRejected;
  }
  client.close();
  return exitCode;
}

}  // namespace hl7xml_cli
