// The LIS side of the exchange, built from the library's builders and readers.
#include "lis/responder.h"

#include <new>

#include "exit_codes.h"
#include "hl7_convert.h"
#include "hl7_message.h"
#include "hl7_received_store.h"
#include "hl7_validate.h"
#include "lis/validation_answer.h"
#include "messages/escaping.h"
#include "messages/message_build.h"
#include "messages/message_read.h"
#include "messages/record_json.h"
#include "mllp/frame.h"

namespace hl7xml_cli {
namespace {

// Turns one received message into the answers to send back and a JSON log entry about it. Respond
// drives the work: the message is identified, logged, validated and stored, and the outcome of the
// last two becomes a Verdict from which the answer is built. Answers are built as ER7, then
// addressed to the sender, and only after that converted to XML when asked. The worklist, filled
// beforehand from JSON, supplies the records for queries. Steps share the log object, each adding
// its own keys as it goes.
constexpr std::size_t kMaxTypeInAnswer = 20;

// controlId and text are taken by value because the builder wants writable character pointers; the
// copies give it buffers of its own.
std::string Acknowledgment(const std::string& event, std::string controlId, const char* code,
                           std::string text, int errorCondition = 0) {
  CHL7XML hl7;
  return TakenBuffer(hl7, hl7.ACKmsgHL7(event.c_str(), controlId.data(), const_cast<char*>(code),
                                        text.data(), errorCondition));
}

// Searching backwards from position 0 tests the prefix only. A bare "ACK" without a caret does not
// count.
bool IsAcknowledgment(const MessageIdentity& message) { return message.type.rfind("ACK^", 0) == 0; }

// Everything after the first caret: "ORU^R01" gives "R01", and a type without a caret gives an
// empty event.
std::string EventOf(const std::string& type) {
  const std::size_t caret = type.find('^');
  return caret == std::string::npos ? "" : type.substr(caret + 1);
}

// Codes other than kError and kReject come out as AA, kNone included, so Answer has to return on
// kNone before asking for a text.
const char* CodeText(Answering::Code code) {
  return code == Answering::kError ? "AE" : code == Answering::kReject ? "AR" : "AA";
}

const char* CodeMessage(Answering::Code code) {
  return code == Answering::kError    ? "Application error"
         : code == Answering::kReject ? "Message rejected"
                                      : "Message accepted";
}

// A query gets a QCK telling whether the sample was found, OK or NF, and only for a found sample a
// DSR with its record after it. An unknown sample is thus still answered.
void AnswerQuery(const MessageIdentity& query, const Worklist& worklist, Response& response) {
  CHL7XML hl7;
  // Read raw, the sample id keeps its HL7 escapes and can go back into the DSR as it came.
  // Worklist keys are plain text, so only the lookup unescapes it.
  const Json read = ReadMessage(query, TextForm::kRaw);
  const std::string sampleId = read.value("sampleId", "");
  const auto found = worklist.find(UnescapeHl7(sampleId));
  const char* status = found != worklist.end() ? "OK" : "NF";
  response.answers.push_back(
      TakenBuffer(hl7, hl7.QCK_Q02msgHL7("Q02", query.controlId.c_str(), status)));
  if (found == worklist.end()) return;
  const int queryId = read.value("queryId", 0);
  std::string sample = sampleId;
  const std::string dsr =
      TakenBuffer(hl7, hl7.DSR_Q03msgHL7(queryId, status, sample.data(), found->second,
                                         read.value("startTime", "").c_str(),
                                         read.value("endTime", "").c_str()));
  // The library's DSR^Q03 names the sample's FillerOrderNo in MSA-2; the querier matches its
  // answer by the query's control id.
  std::optional<hl7::Message> answer = hl7::Message::parse(dsr);
  if (answer) answer->setRaw("MSA-2", query.field("MSH-10"));
  // A DSR that cannot be parsed back is sent as the library built it, with its own MSA-2.
  response.answers.push_back(answer ? answer->encode(true) : dsr);
}

// Adds the reader's JSON of the message to the log (the MSA of an acknowledgment no reader
// reads), or the reason it is not read, and what the record could not keep ("storedLess").
void LogRead(const MessageIdentity& message, const Answering& answering, Json& log) {
  try {
    std::vector<std::string> warnings;
    log["message"] =
        ReadMessage(message, TextForm::kEscaped, &warnings,
                    answering.recordWritten ? RecordOut::kWritten : RecordOut::kValues);
    if (!warnings.empty()) log["storedLess"] = warnings;
  } catch (const RejectedError& error) {
    // Not being readable is no error for an acknowledgment; for other types the reason goes to the
    // log. Either way the exception ends here, so validation, storing and answering still go on.
    if (IsAcknowledgment(message)) {
      log["message"] = AcknowledgmentJson(message);
    } else {
      log["error"] = error.what();
    }
  }
}

// What the answer says: its code and, for an AE of validation, the error it names.
struct Verdict {
  Answering::Code code = Answering::kAccept;
  // Not owned: it comes from the validation report, which Respond keeps alive until Answer has
  // returned.
  const hl7::Finding* error = nullptr;
  std::string version;  // whose form the ERR segment takes
};

// With an error named, the answer is AE whatever the verdict's code says, and the version decides
// both the error code and the form of the ERR segment. Without one, the code gets its fixed text.
std::string AcknowledgmentOf(const std::string& event, const std::string& controlId,
                             const Verdict& verdict) {
  if (verdict.error == nullptr) {
    return Acknowledgment(event, controlId, CodeText(verdict.code), CodeMessage(verdict.code));
  }
  const int code = ErrorCode(*verdict.error, verdict.version);
  return WithErrorSegment(Acknowledgment(event, controlId, "AE", ErrorText(*verdict.error), code),
                          *verdict.error, verdict.version);
}

void Answer(const MessageIdentity& identity, const Worklist& worklist, const Verdict& verdict,
            Response& response) {
  const Answering::Code code = verdict.code;
  // An acknowledgment is never acknowledged in turn, or two systems could answer each other
  // without end.
  if (IsAcknowledgment(identity) || code == Answering::kNone) return;
  const std::string event = EscapeHl7(EventOf(identity.type));
  // A query that was not accepted gets a plain acknowledgment with the code instead of worklist
  // data.
  if (identity.type == "ORU^R01" || (identity.type == "QRY^Q02" && code != Answering::kAccept)) {
    response.answers.push_back(AcknowledgmentOf(event, identity.controlId, verdict));
  } else if (identity.type == "QRY^Q02") {
    AnswerQuery(identity, worklist, response);
  } else {
    // Cut first, escaped after: the other way round, the cut could split an escape sequence. The
    // escaped text may therefore be longer than 20 characters.
    const std::string type = EscapeHl7(identity.type.substr(0, kMaxTypeInAnswer));
    response.answers.push_back(
        Acknowledgment(event, identity.controlId, "AR", "Unsupported message type " + type));
  }
}

// Keeps the message in the store: the answer code then, AE when it could not be stored.
Answering::Code Stored(const MessageIdentity& identity, const Answering& answering,
                       const std::string& peer, const std::string& subject,
                       const std::string& findings, Json& log) {
  // Without a store the configured code stands, and nothing about storing is logged.
  if (answering.store == nullptr) return answering.code;
  using Outcome = hl7::link::ReceivedStore::Outcome;
  std::string error;
  const Outcome outcome = answering.store->store(
      {identity.text, identity.er7, identity.type, peer, findings, subject}, &error);
  if (outcome == Outcome::kFailed) {
    log["storeError"] = error;
    // A failed store overrides even a configured reject with AE, but a listener set to stay silent
    // stays silent.
    return answering.code == Answering::kNone ? Answering::kNone : Answering::kError;
  }
  // A reused control ID counts as stored and gets a warning besides; only kDuplicate is logged as
  // a duplicate.
  log[outcome == Outcome::kDuplicate ? "duplicate" : "stored"] = true;
  if (outcome == Outcome::kControlIdReused) log["warning"] = "control ID reused";
  return answering.code;
}

// The message checked once, when asked, its report on the log.
std::optional<hl7::ValidationReport> Validated(const MessageIdentity& identity,
                                               const Answering& answering, Json& log) {
  if (answering.validation == Answering::kNotValidated) return std::nullopt;
  // A model already parsed during identification is validated directly; otherwise validation
  // starts from the ER7 text.
  std::optional<hl7::ValidationReport> report =
      identity.model ? hl7::validate(*identity.model, answering.profile)
                     : hl7::validate(identity.er7, answering.profile);
  log["validation"] = ReportJson(*report);
  return report;
}

// The answer's code after storing, turned into AE by the first error when errors are answered.
Verdict VerdictOn(const MessageIdentity& identity, const Answering& answering,
                  const std::string& peer, const std::string& subject,
                  const std::optional<hl7::ValidationReport>& report, Json& log) {
  Verdict verdict;
  // Storing comes before the verdict on errors, so a message answered with AE for its content is
  // still handed to the store, its findings with it.
  verdict.code = Stored(identity, answering, peer, subject, report ? report->toJson() : "", log);
  // Validation can only turn an accept into an error. A configured reject or a failed store keeps
  // its own code and general text, and a report in which FirstError finds nothing leaves the
  // accept.
  if (!report || answering.validation != Answering::kAnswerErrors ||
      verdict.code != Answering::kAccept) {
    return verdict;
  }
  verdict.error = FirstError(*report);
  if (verdict.error != nullptr) {
    verdict.code = Answering::kError;
    verdict.version = report->version;
  }
  return verdict;
}

// The answer addressed back to the received message's sender.
std::string AddressedBack(const std::string& answer, const MessageIdentity& received) {
  std::optional<hl7::Message> back = hl7::Message::parse(answer);
  if (!back) return answer;
  // Sender and receiver change places: MSH-3 takes the received MSH-5 and MSH-4 takes MSH-6, while
  // MSH-5 and MSH-6 take MSH-3 and MSH-4. Values are read from the received message, so no
  // assignment overwrites one still needed.
  for (int field = 3; field <= 6; ++field) {
    const int swapped = field <= 4 ? field + 2 : field - 2;
    back->setRaw("MSH-" + std::to_string(field), received.field("MSH-" + std::to_string(swapped)));
  }
  return back->encode(true);
}

}  // namespace

Worklist WorklistFromJson(const Json& object) {
  if (!object.is_object()) throw InputError("the worklist is not a JSON object keyed by sample id");
  Worklist worklist;
  for (const auto& [sampleId, record] : object.items()) {
    if (!record.is_object()) throw InputError(sampleId + ": expected a record object");
    for (const auto& item : record.items()) {
      // Keys are checked before the record is read, so a misspelt key stops the load with its
      // sample named, as in "S1.foo: not a record key".
      if (!IsRecordKey(item.key()))
        throw InputError(sampleId + "." + item.key() + ": not a record key");
    }
    try {
      // Indexing creates the entry that is then filled in place. If reading throws, the whole
      // local worklist is dropped, so callers never get a partly loaded one.
      RecordFromJson(record, TextForm::kEscaped, worklist[sampleId]);
    } catch (const InputError& error) {
      throw InputError(sampleId + "." + error.what());
    }
  }
  return worklist;
}

// Takes the frame off for the converter and puts a new one around the XML. An empty result means
// the conversion failed, and Respond then keeps the ER7 answer.
std::string AsXml(const std::string& framedEr7, const std::string& dictionary) {
  hl7::ConversionOptions options;
  options.echo = false;
  options.dictionaryDirectory = dictionary;
  std::string xml;
  if (hl7::convertER7(Unframed(framedEr7), xml, options) != 0) return "";
  return Framed(xml + "\r");  // the library's XML frame: a CR after the document
}

Response Respond(std::string_view message, const Worklist& worklist, const Answering& answering,
                 const std::string& peer, const std::string& subject) {
  Response response;
  response.log = Json::object();
  try {
    const MessageIdentity identity = IdentifyMessage(message);
    response.log["type"] = identity.type;
    response.log["controlId"] = JsonText(identity.controlId, TextForm::kEscaped);
    LogRead(identity, answering, response.log);
    const std::optional<hl7::ValidationReport> report =
        Validated(identity, answering, response.log);
    // The verdict is an argument, so storing has finished before Answer builds anything: an accept
    // is never prepared for a message whose storing failed.
    Answer(identity, worklist, VerdictOn(identity, answering, peer, subject, report, response.log),
           response);
    // Must come before the XML conversion, since the addressing parses the answer as ER7.
    for (std::string& answer : response.answers) answer = AddressedBack(answer, identity);
  } catch (const RejectedError& error) {
    response.log["error"] = error.what();
    // No sender is known here to address the answer to, so event and control ID stay empty. With
    // kNone the rejection is only logged.
    if (answering.code != Answering::kNone) {
      response.answers.push_back(Acknowledgment("", "", "AR", "Not an HL7 message"));
    }
  }
  if (answering.xml) {
    for (std::string& answer : response.answers) {
      std::string xml = AsXml(answer, answering.dictionary);
      if (!xml.empty()) answer = std::move(xml);
    }
  }
  Json answered = Json::array();
  // Types are read from the answers in their final form, XML included. With no answers the log
  // still gets an empty array.
  for (const std::string& answer : response.answers) {
    answered.push_back(IdentifyMessage(answer).type);
  }
  response.log["answers"] = std::move(answered);
  if (answering.logMessages) {
    // The received text is logged as it was passed in, the answers without their frames.
    response.log["received"] = std::string(message);
    Json sent = Json::array();
    for (const std::string& answer : response.answers) sent.push_back(Unframed(answer));
    response.log["sent"] = std::move(sent);
  }
  return response;
}

}  // namespace hl7xml_cli
