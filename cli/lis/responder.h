// What the LIS simulator answers to one received message, and how it logs it.
#ifndef HL7XML_CLI_LIS_RESPONDER_H_
#define HL7XML_CLI_LIS_RESPONDER_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "HL7XML.h"
#include "io/json_values.h"

namespace hl7 {
class Profile;
namespace link {
class ReceivedStore;
}
}  // namespace hl7

namespace hl7xml_cli {

// Sample records by sample id, for the answers to queries.
using Worklist = std::map<std::string, _HL7SamInfo>;

// A JSON object keyed by sample id, each value a record as `build dsr` takes it (record keys
// only). Throws InputError naming the sample and key.
Worklist WorklistFromJson(const Json& object);

// NOLINTNEXTLINE(bugprone-exception-escape): moved as its json member is, which may throw
struct Response {
  std::vector<std::string> answers;  // framed ER7 messages, in the order to send
  Json log;                          // type, control id, what read gives, the answers' types
};

// How the simulator answers, beyond the worklist.
struct Answering {
  enum Code { kAccept, kError, kReject, kNone } code = kAccept;  // AA, AE, AR or no answer
  bool xml = false;          // answers converted to HL7 v2 XML by the library's converter
  std::string dictionary;    // for xml: the folder of hl7v2xml.dat; empty: the lookup
  bool logMessages = false;  // the received and sent texts on the log line
  hl7::link::ReceivedStore* store = nullptr;  // not owned; each message kept before its answer
  // Each message validated against its version (and the profile): its first error answered
  // (AE, MSA-3 and ERR), or the findings only logged; stored with the message either way.
  enum Validation { kNotValidated, kAnswerErrors, kLogFindings } validation = kNotValidated;
  const hl7::Profile* profile = nullptr;  // not owned; none: the version's rules alone
  // The record on the log as one WrittenJson value (a log line only writes it), not JSON values.
  bool recordWritten = false;
};

// ORU^R01: ACK^R01 with the code (AA by default). QRY^Q02: QCK^Q02 and DSR^Q03 from the worklist
// (status OK; the DSR^Q03's MSA-2 names the query), or QCK^Q02 with status NF alone; with AE or
// AR an ACK^Q02 with that code instead. An ACK: no answer. Anything else: ACK with AR naming the
// type. kNone answers nothing. Every answer goes back to its sender: MSH-3 and MSH-4 hold the
// received MSH-5 and MSH-6, and MSH-5 and MSH-6 the received MSH-3 and MSH-4. With a store, a
// message is stored first ("stored" or "duplicate" on the log, "control ID reused" as its
// warning), with the sender's certificate subject when it showed one; one that cannot be stored
// is answered AE. Validated, the report is logged ("validation") and stored, and with
// kAnswerErrors an ORU^R01 or QRY^Q02 that would be accepted and has an error is answered AE
// naming the first (see validation_answer.h). Never throws but std::bad_alloc.
Response Respond(std::string_view message, const Worklist& worklist,
                 const Answering& answering = {}, const std::string& peer = "",
                 const std::string& subject = "");

// The framed ER7 message as a framed HL7 v2 XML document; empty when the converter makes none.
std::string AsXml(const std::string& framedEr7, const std::string& dictionary);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_LIS_RESPONDER_H_
