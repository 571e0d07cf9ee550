// A message to build, read from a JSON object, and the library call that builds it.
#ifndef HL7XML_CLI_MESSAGE_BUILD_H_
#define HL7XML_CLI_MESSAGE_BUILD_H_

#include <map>
#include <string>
#include <vector>

#include "HL7XML.h"
#include "record_json.h"

namespace hl7xml_cli {

enum class MessageKind { kOru, kAck, kQry, kQck, kDsr };
enum class Encoding { kEr7, kXml };

// The subcommand names of the five messages: "oru", "ack", "qry", "qck", "dsr".
std::vector<std::string> MessageKindNames();
// The kind of a name of MessageKindNames(); throws InputError for any other.
MessageKind MessageKindNamed(const std::string& name);

struct BuildRequest {
  MessageKind kind = MessageKind::kOru;
  Encoding encoding = Encoding::kEr7;
  _HL7SamInfo sample{};                      // ORU^R01 and DSR^Q03 only
  std::map<std::string, std::string> texts;  // the message's own text arguments, escaped
  std::map<std::string, int> integers;       // its integer arguments
};

// Reads the object: the record's fields (for oru and dsr) and the message's own arguments, each
// defaulted when absent. Throws InputError naming the key for an unknown key, a key that the
// chosen encoding has no place for, a wrong type or a text too long for its field.
BuildRequest BuildRequestFromJson(const Json& object, MessageKind kind, Encoding encoding,
                                  TextForm form);

// The text of a result buffer of the library, which is released. Throws std::bad_alloc for a
// null buffer (the library had no memory).
std::string TakenBuffer(CHL7XML& hl7, const char* buffer);

// The framed message built by the library. Throws std::bad_alloc when the library has no memory.
std::string BuildMessage(const BuildRequest& request);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_MESSAGE_BUILD_H_
