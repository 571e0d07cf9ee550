// hl7xml query: QRY^Q02 out, QCK^Q02 and DSR^Q03 in on the same connection, the DSR
// acknowledged with the library's ACK (trigger event Q03).
#include "query_command.h"

#include <chrono>
#include <new>

#include "HL7XML.h"
#include "answer_match.h"
#include "er7_fields.h"
#include "escaping.h"
#include "exit_codes.h"
#include "message_build.h"
#include "message_read.h"
#include "mllp.h"
#include "mllp_client.h"

namespace hl7xml_cli {
namespace {

// A DSR^Q03 as the library builds it names the sample's FillerOrderNo in MSA-2, so a LIS that
// builds its answers with it is recognised by the query's QRD instead.
bool RepeatsTheQuery(const MessageIdentity& message, const std::string& query) {
  return message.type == "DSR^Q03" &&
         Er7Field(message.er7, "QRD", 4) == Er7Field(query, "QRD", 4) &&
         Er7Field(message.er7, "QRD", 8) == Er7Field(query, "QRD", 8);
}

// The query's answer of the expected type. An acknowledgment instead is the LIS turning the
// query down (RejectedError).
MessageIdentity ReceiveExpected(MllpClient& client, const std::string& query,
                                const std::string& type,
                                std::chrono::steady_clock::time_point deadline, Json& ignored) {
  const std::string controlId = SentControlId(query);
  const std::string unframedQuery = Unframed(query);
  const MessageIdentity identity = AwaitAnswer(
      client,
      [&](const MessageIdentity& message) {
        return Answers(message, controlId, {type, "ACK^"}) ||
               (type == "DSR^Q03" && RepeatsTheQuery(message, unframedQuery));
      },
      deadline, ignored);
  if (identity.type == type) return identity;
  const Json msa = AcknowledgmentJson(identity);
  throw RejectedError("the LIS answered " + identity.type + " " +
                      msa.value("acknowledgmentCode", "") + " \"" + msa.value("textMessage", "") +
                      "\" instead of " + type);
}

}  // namespace

int RunQuery(const QueryOptions& options, std::ostream& out, std::ostream& err) {
  std::string host, port;
  SplitHostPort(options.target, host, port);
  MllpClient client(
      host, port, std::chrono::milliseconds(static_cast<long long>(options.timeoutSeconds * 1000)));
  if (options.trace) client.setTrace(&err);
  CHL7XML hl7;
  std::string sample = EscapeHl7(options.sample);
  HeaderOptions header = options.header;
  if (!header.controlId) header.controlId = "auto";
  const std::string query =
      WithHeader(TakenBuffer(hl7, hl7.QRY_Q02msgHL7(options.queryId, sample.data(),
                                                    EscapeHl7(options.start).c_str(),
                                                    EscapeHl7(options.end).c_str(), "")),
                 header);
  Json ignored = Json::array();
  // Ignored frames go on the line of whatever the query ends with.
  auto withIgnored = [&](Json line) {
    if (!ignored.empty()) line["ignored"] = ignored;
    return line;
  };
  const TextForm form = options.raw ? TextForm::kRaw : TextForm::kEscaped;
  try {
    client.connect();
    client.send(query);
    // A deadline for each answer, which ignored frames cannot stretch.
    auto deadline = [&] { return std::chrono::steady_clock::now() + client.timeout(); };
    const Json answer =
        ReadMessage(ReceiveExpected(client, query, "QCK^Q02", deadline(), ignored), form);
    const std::string status = answer.value("queryResponseStatus", "");
    if (status != "OK") {
      client.close();
      out << JsonLine(withIgnored(Json{{"queryResponseStatus", status}})) << std::endl;
      err << "hl7xml query: the LIS has no data for " << options.sample << " (" << status << ")\n";
      return kExitRejected;
    }
    const MessageIdentity response = ReceiveExpected(client, query, "DSR^Q03", deadline(), ignored);
    Json record = ReadMessage(response, form);
    std::string answered = response.controlId;
    HeaderOptions ackHeader = options.header;
    ackHeader.controlId = "auto";  // the ACK's own; MSA-2 names the DSR^Q03
    client.send(
        WithHeader(TakenBuffer(hl7, hl7.ACKmsgHL7("Q03", answered.data(), const_cast<char*>("AA"),
                                                  const_cast<char*>("Message accepted"), 0)),
                   ackHeader));
    client.close();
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

}  // namespace hl7xml_cli
