// hl7xml query: QRY^Q02 out, QCK^Q02 and DSR^Q03 in on the same connection, the DSR
// acknowledged with the library's ACK (trigger event Q03).
#include "query_command.h"

#include <chrono>
#include <new>

#include "HL7XML.h"
#include "escaping.h"
#include "exit_codes.h"
#include "message_build.h"
#include "message_read.h"
#include "mllp_client.h"

namespace hl7xml_cli {
namespace {

std::string TimeBasedControlId() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return "Q" + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// The next message, which must be of the expected type. An acknowledgment instead is the LIS
// turning the query down (RejectedError); anything else breaks the exchange (TransportError).
MessageIdentity ReceiveExpected(MllpClient& client, const std::string& type) {
  MessageIdentity identity;
  try {
    identity = IdentifyMessage(client.receive());
  } catch (const RejectedError& error) {
    throw TransportError("expected " + type + ", received " + error.what());
  }
  if (identity.type == type) return identity;
  if (identity.type.rfind("ACK^", 0) == 0) {
    const Json msa = AcknowledgmentJson(identity);
    throw RejectedError("the LIS answered " + identity.type + " " +
                        msa.value("acknowledgmentCode", "") + " \"" + msa.value("textMessage", "") +
                        "\" instead of " + type);
  }
  throw TransportError("expected " + type + ", received " + identity.type);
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
  const std::string query = TakenBuffer(
      hl7,
      hl7.QRY_Q02msgHL7(
          options.queryId, sample.data(), EscapeHl7(options.start).c_str(),
          EscapeHl7(options.end).c_str(),
          EscapeHl7(options.controlId.empty() ? TimeBasedControlId() : options.controlId).c_str()));
  const TextForm form = options.raw ? TextForm::kRaw : TextForm::kEscaped;
  try {
    client.connect();
    client.send(query);
    const Json answer = ReadMessage(ReceiveExpected(client, "QCK^Q02"), form);
    const std::string status = answer.value("queryResponseStatus", "");
    if (status != "OK") {
      client.close();
      out << JsonLine(Json{{"queryResponseStatus", status}}) << std::endl;
      err << "hl7xml query: the LIS has no data for " << options.sample << " (" << status << ")\n";
      return kExitRejected;
    }
    const MessageIdentity response = ReceiveExpected(client, "DSR^Q03");
    Json record = ReadMessage(response, form);
    std::string controlId = response.controlId;
    client.send(TakenBuffer(hl7, hl7.ACKmsgHL7("Q03", controlId.data(), const_cast<char*>("AA"),
                                               const_cast<char*>("Message accepted"), 0)));
    client.close();
    record["queryResponseStatus"] = status;
    out << JsonLine(record) << std::endl;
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
