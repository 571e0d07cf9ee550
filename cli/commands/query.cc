// hl7xml query: QRY^Q02 out, QCK^Q02 and DSR^Q03 in on the same connection, the DSR
// acknowledged with the library's ACK (trigger event Q03).
#include "commands/query.h"

#include <chrono>
#include <new>

#include "HL7XML.h"
#include "commands/subcommand.h"
#include "exit_codes.h"
#include "messages/escaping.h"
#include "messages/message_build.h"
#include "messages/message_read.h"
#include "mllp/answer_match.h"
#include "mllp/client.h"

namespace hl7xml_cli {
namespace {

using hl7::link::ReceivedFrame;

// A DSR^Q03 as the library builds it names the sample's FillerOrderNo in MSA-2, so a LIS that
// builds its answers with it is recognised by the query's QRD instead.
bool RepeatsTheQuery(const ReceivedFrame& message, const ReceivedFrame& query) {
  return message.type == "DSR^Q03" && message.value("QRD-4") == query.value("QRD-4") &&
         message.value("QRD-8") == query.value("QRD-8");
}

// The query's answer of the expected type: a QCK^Q02 or DSR^Q03 whose MSA-2 is the query's
// MSH-10 (a DSR^Q03 also by its QRD), or an acknowledgment, which is the LIS turning the query
// down (RejectedError). TransportError when none comes by the deadline.
ReceivedFrame ReceiveExpected(hl7::link::Client& client, const ReceivedFrame& query,
                              const std::string& type, hl7::link::Clock::time_point deadline,
                              std::vector<hl7::link::IgnoredFrame>& ignored) {
  const std::string controlId = query.value("MSH-10");
  std::string error;
  std::optional<ReceivedFrame> answer = client.await(
      [&](const ReceivedFrame& message) {
        return (message.value("MSA-2") == controlId &&
                (message.type == type || message.value("MSH-9.1") == "ACK")) ||
               (type == "DSR^Q03" && RepeatsTheQuery(message, query));
      },
      deadline, ignored, &error);
  if (!answer) throw TransportError(error);
  if (answer->type == type) return std::move(*answer);
  const Json msa = AcknowledgmentJson(IdentityOf(*answer));
  throw RejectedError("the LIS answered " + answer->type + " " +
                      msa.value("acknowledgmentCode", "") + " \"" + msa.value("textMessage", "") +
                      "\" instead of " + type);
}

}  // namespace

int RunQuery(const QueryOptions& options, std::ostream& out, std::ostream& err) {
  const auto client =
      PeerClient(options.target, options.timeoutSeconds, options.trace ? &err : nullptr);
  UseTls(*client, options.tls, "query", err);
  CHL7XML hl7;
  std::string sample = EscapeHl7(options.sample);
  HeaderOptions header = options.header;
  if (!header.controlId) header.controlId = "auto";
  const std::string query =
      WithHeader(TakenBuffer(hl7, hl7.QRY_Q02msgHL7(options.queryId, sample.data(),
                                                    EscapeHl7(options.start).c_str(),
                                                    EscapeHl7(options.end).c_str(), "")),
                 header);
  const ReceivedFrame sent = ReceivedFrame::read(query);
  std::vector<hl7::link::IgnoredFrame> ignored;
  // Ignored frames go on the line of whatever the query ends with.
  auto withIgnored = [&](Json line) {
    AddIgnored(line, ignored);
    return line;
  };
  const TextForm form = options.raw ? TextForm::kRaw : TextForm::kEscaped;
  try {
    std::string error;
    if (!client->connect(&error) || !client->write(query, &error)) throw TransportError(error);
    // A deadline for each answer, which ignored frames cannot stretch.
    auto deadline = [&] { return hl7::link::Clock::now() + client->timeout(); };
    const Json answer = ReadMessage(
        IdentityOf(ReceiveExpected(*client, sent, "QCK^Q02", deadline(), ignored)), form);
    const std::string status = answer.value("queryResponseStatus", "");
    if (status != "OK") {
      client->close();
      out << JsonLine(withIgnored(Json{{"queryResponseStatus", status}})) << std::endl;
      err << "hl7xml query: the LIS has no data for " << options.sample << " (" << status << ")\n";
      return kExitRejected;
    }
    const MessageIdentity response =
        IdentityOf(ReceiveExpected(*client, sent, "DSR^Q03", deadline(), ignored));
    Json record = ReadMessage(response, form);
    std::string answered = response.controlId;
    HeaderOptions ackHeader = options.header;
    ackHeader.controlId = "auto";  // the ACK's own; MSA-2 names the DSR^Q03
    const std::string ack =
        WithHeader(TakenBuffer(hl7, hl7.ACKmsgHL7("Q03", answered.data(), const_cast<char*>("AA"),
                                                  const_cast<char*>("Message accepted"), 0)),
                   ackHeader);
    if (!client->write(ack, &error)) throw TransportError(error);
    client->close();
    record["queryResponseStatus"] = status;
    out << JsonLine(withIgnored(std::move(record))) << std::endl;
    return kExitOk;
  } catch (const RejectedError& error) {
    err << "hl7xml query: " << error.what() << '\n';
    return kExitRejected;
  } catch (const TransportError& error) {
    err << "hl7xml query: " << error.what() << '\n';
    return kExitTransport;
  }
}

void AddQueryCommand(Subcommands& commands) {
  QueryOptions& query = commands.hold<QueryOptions>();
  CLI::App* command = commands.app().add_subcommand(
      "query",
      "The analyzer's query: sends a QRY^Q02 for the sample, reads the QCK^Q02 and the DSR^Q03 "
      "that follow on the same connection, acknowledges the DSR^Q03 (ACK^Q03) and prints its "
      "record as JSON. Exit 1 when the LIS has no data for the sample.");
  command->add_option("target", query.target, "HOST:PORT of the LIS")->required();
  command->add_option("--sample", query.sample, "sample id")->required();
  command->add_option("--start", query.start, "start of the time range (YYYYMMDDhhmmss)");
  command->add_option("--end", query.end, "end of the time range (YYYYMMDDhhmmss)");
  command->add_option("--query-id", query.queryId, "query id")->capture_default_str();
  AddHeaderOptions(command, query.header);
  AddPeerOptions(command, query.timeoutSeconds, query.trace);
  AddTlsClientOptions(command, query.tls);
  command->add_flag("--raw", query.raw, "keep escape sequences as received");
  command->footer(Footer("hl7xml query 127.0.0.1:2575 --sample S1"));
  commands.runs(command, [&query, &out = commands.out(), &err = commands.err()] {
    return RunQuery(query, out, err);
  });
}

}  // namespace hl7xml_cli
