// What the LIS simulator answers to one received message, and how it logs it.
#ifndef HL7XML_CLI_LIS_RESPONDER_H_
#define HL7XML_CLI_LIS_RESPONDER_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "HL7XML.h"
#include "json_values.h"

namespace hl7xml_cli {

// Sample records by sample id, for the answers to queries.
using Worklist = std::map<std::string, _HL7SamInfo>;

// A JSON object keyed by sample id, each value a record as `build dsr` takes it (record keys
// only). Throws InputError naming the sample and key.
Worklist WorklistFromJson(const Json& object);

struct Response {
  std::vector<std::string> answers;  // framed ER7 messages, in the order to send
  Json log;                          // type, control id, what read gives, the answers' types
};

// ORU^R01: ACK^R01 AA. QRY^Q02: QCK^Q02 and DSR^Q03 from the worklist (status OK), or QCK^Q02
// with status NF alone. An ACK: no answer. Anything else: ACK with AR naming the type.
// Never throws but std::bad_alloc.
Response Respond(std::string_view message, const Worklist& worklist);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_LIS_RESPONDER_H_
