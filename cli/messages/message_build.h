// A message to build, read from a JSON object, and the library call that builds it.
#ifndef HL7XML_CLI_MESSAGES_MESSAGE_BUILD_H_
#define HL7XML_CLI_MESSAGES_MESSAGE_BUILD_H_

#include <map>
#include <string>
#include <vector>

#include "HL7XML.h"
#include "messages/record_json.h"

namespace hl7xml_cli {

enum class MessageKind { kOru, kAck, kQry, kQck, kDsr };
enum class Encoding { kEr7, kXml };

// The subcommand names of the five messages: "oru", "ack", "qry", "qck", "dsr".
std::vector<std::string> MessageKindNames();
// The subcommand name of a kind.
std::string MessageKindName(MessageKind kind);
// The kind of a name of MessageKindNames(); throws InputError for any other.
MessageKind MessageKindNamed(const std::string& name);

// The kind a build makes: the subcommand's (empty when none was given) or the one the object's
// "type" names ("ORU^R01", as read prints it). Throws InputError when neither names one or when
// the two differ.
MessageKind MessageKindOf(const Json& object, const std::string& subcommand);
// The encoding a build makes: XML with --xml or an "encoding" of "XML" (as read prints it).
// Throws InputError when the two differ or the key holds another text.
Encoding EncodingOf(const Json& object, bool xml);

struct BuildRequest {
  MessageKind kind = MessageKind::kOru;
  Encoding encoding = Encoding::kEr7;
  _HL7SamInfo sample{};                      // ORU^R01 and DSR^Q03 only
  std::map<std::string, std::string> texts;  // the message's own text arguments, escaped
  std::map<std::string, int> integers;       // its integer arguments
  // Keys the builder takes no value for but writes one of its own (an argument the XML builder
  // has no place for, a DSR^Q03's continuationPointer): the message must read back with these
  // values, or it is refused.
  Json derived = Json::object();
};

// Reads the object: the record's fields (for oru and dsr) and the message's own arguments, each
// defaulted when absent; "type" and "encoding" as read prints them. Throws InputError naming the
// key for an unknown key, a wrong type or a text too long for its field.
BuildRequest BuildRequestFromJson(const Json& object, MessageKind kind, Encoding encoding,
                                  TextForm form);

// The text of a result buffer of the library, which is released. Throws std::bad_alloc for a
// null buffer (the library had no memory).
std::string TakenBuffer(CHL7XML& hl7, const char* buffer);

// The framed message built by the library. Throws std::bad_alloc when the library has no memory.
std::string BuildMessage(const BuildRequest& request);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_MESSAGES_MESSAGE_BUILD_H_
