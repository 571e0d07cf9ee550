// The LIS side of the exchange, built from the library's builders and readers.
#include "lis_responder.h"

#include <new>

#include "escaping.h"
#include "exit_codes.h"
#include "message_build.h"
#include "message_read.h"
#include "record_json.h"

namespace hl7xml_cli {
namespace {

// Turns one received message into the answers to send back and a JSON log entry. Respond
// identifies the message, logs what a reader gives, then lets Answer choose by type: an
// acknowledgment, query results from the worklist, or nothing for an ACK. Answers collect in the
// shared Response, and their types are read back from the finished texts for the log. The worklist
// is built beforehand from JSON and is only read here.
constexpr std::size_t kMaxTypeInAnswer = 20;

// controlId and text come by value because the builder is handed writable pointers, which then
// point at local copies.
std::string Acknowledgment(const std::string& event, std::string controlId, const char* code,
                           std::string text) {
  CHL7XML hl7;
  return TakenBuffer(
      hl7, hl7.ACKmsgHL7(event.c_str(), controlId.data(), const_cast<char*>(code), text.data(), 0));
}

// Searching back from position 0 tests the prefix only, so ACK^R01 and ACK^Q02 both match.
bool IsAcknowledgment(const MessageIdentity& message) { return message.type.rfind("ACK^", 0) == 0; }

std::string EventOf(const std::string& type) {
  const std::size_t caret = type.find('^');
  return caret == std::string::npos ? "" : type.substr(caret + 1);
}

void AnswerQuery(const MessageIdentity& query, const Worklist& worklist, Response& response) {
  CHL7XML hl7;
  const Json read = ReadMessage(query, TextForm::kRaw);
  const std::string sampleId = read.value("sampleId", "");
  // The id is looked up decoded but sent back as received: A\T\B finds the worklist key A&B, and
  // the DSR still carries A\T\B.
  const auto found = worklist.find(UnescapeHl7(sampleId));
  const char* status = found != worklist.end() ? "OK" : "NF";
  response.answers.push_back(
      TakenBuffer(hl7, hl7.QCK_Q02msgHL7("Q02", query.controlId.c_str(), status)));
  if (found == worklist.end()) return;
  const int queryId = read.value("queryId", 0);
  std::string sample = sampleId;
  response.answers.push_back(TakenBuffer(
      hl7,
      hl7.DSR_Q03msgHL7(queryId, status, sample.data(), found->second,
                        read.value("startTime", "").c_str(), read.value("endTime", "").c_str())));
}

// Adds the reader's JSON of the message to the log (the MSA of an acknowledgment no reader
// reads), or the reason it is not read, and what the record could not keep ("storedLess").
void LogRead(const MessageIdentity& message, Json& log) {
  // A rejected read is caught here so that Answer still runs; let through, it would reach
  // Respond's handler and get the answer for unidentified messages.
  try {
    std::vector<std::string> warnings;
    log["message"] = ReadMessage(message, TextForm::kEscaped, &warnings);
    if (!warnings.empty()) log["storedLess"] = warnings;
  } catch (const RejectedError& error) {
    if (IsAcknowledgment(message)) {
      log["message"] = AcknowledgmentJson(message);
    } else {
      log["error"] = error.what();
    }
  }
}

void Answer(const MessageIdentity& identity, const Worklist& worklist, Response& response) {
  if (identity.type == "ORU^R01") {
    response.answers.push_back(Acknowledgment("R01", identity.controlId, "AA", "Message accepted"));
  } else if (identity.type == "QRY^Q02") {
    AnswerQuery(identity, worklist, response);
  } else if (!IsAcknowledgment(identity)) {
    // Cut before escaping, so the limit cannot split an escape sequence; the escaped text may be
    // longer than the limit.
    const std::string type = EscapeHl7(identity.type.substr(0, kMaxTypeInAnswer));
    response.answers.push_back(Acknowledgment(EscapeHl7(EventOf(identity.type)), identity.controlId,
                                              "AR", "Unsupported message type " + type));
  }
}

}  // namespace

Worklist WorklistFromJson(const Json& object) {
  if (!object.is_object()) throw InputError("the worklist is not a JSON object keyed by sample id");
  Worklist worklist;
  for (const auto& [sampleId, record] : object.items()) {
    if (!record.is_object()) throw InputError(sampleId + ": expected a record object");
    for (const auto& item : record.items()) {
      // Checked here because RecordFromJson also accepts objects with other keys, as when a dsr
      // request is read.
      if (!IsRecordKey(item.key()))
        throw InputError(sampleId + "." + item.key() + ": not a record key");
    }
    try {
      RecordFromJson(record, TextForm::kEscaped, worklist[sampleId]);
    } catch (const InputError& error) {
      throw InputError(sampleId + "." + error.what());
    }
  }
  return worklist;
}

Response Respond(std::string_view message, const Worklist& worklist) {
  Response response;
  response.log = Json::object();
  try {
    const MessageIdentity identity = IdentifyMessage(message);
    response.log["type"] = identity.type;
    response.log["controlId"] = JsonText(identity.controlId, TextForm::kEscaped);
    LogRead(identity, response.log);
    Answer(identity, worklist, response);
  } catch (const RejectedError& error) {
    response.log["error"] = error.what();
    // Without an identity there is no event or control id to return, so both stay empty.
    response.answers.push_back(Acknowledgment("", "", "AR", "Not an HL7 message"));
  }
  Json answered = Json::array();
  for (const std::string& answer : response.answers) {
    answered.push_back(IdentifyMessage(answer).type);
  }
  response.log["answers"] = std::move(answered);
  return response;
}

}  // namespace hl7xml_cli
