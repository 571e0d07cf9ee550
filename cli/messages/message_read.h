// A received message recognised (encoding, type, control id) and read by the library's readers
// into JSON.
#ifndef HL7XML_CLI_MESSAGES_MESSAGE_READ_H_
#define HL7XML_CLI_MESSAGES_MESSAGE_READ_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hl7_message.h"
#include "io/json_values.h"
#include "messages/message_build.h"
#include "messages/record_json.h"

namespace hl7xml_cli {

struct MessageIdentity {
  Encoding encoding = Encoding::kEr7;
  std::string text;                   // the message without frame and leading white space
  std::string er7;                    // the message in ER7 (an XML message through hl7::encodeER7)
  std::string type;                   // "ORU^R01"; "^" alone when MSH-9 names none
  std::string controlId;              // MSH-10
  std::optional<hl7::Message> model;  // er7 parsed once; nothing when it holds no message
  std::string modelError;             // without a model: why

  // The part of er7 a path names ("MSH-10", "QRD-8"), as written; "" when it has none.
  std::string field(std::string_view path) const;
  // The leading decimal number of that part, clamped to int; 0 without one.
  int number(std::string_view path) const;
};

// Recognises ER7 (beginning with MSH) or XML (beginning with "<"), framed or not, a UTF-8 byte
// order mark before or inside the frame dropped. Throws
// RejectedError for text that is neither.
MessageIdentity IdentifyMessage(std::string_view message);

// {"type", "encoding", then what the readers give for the type}. Throws RejectedError naming the
// type for a message the readers do not read. When warnings is given, it receives what the
// record could not keep of an ORU^R01 or DSR^Q03: items beyond 50, values cut to their field's
// width, DSP lines that do not follow the library's line map.
// kWritten gives an ORU^R01 or DSR^Q03 as one WrittenJson value, the same bytes on a JsonLine.
enum class RecordOut { kValues, kWritten };
Json ReadMessage(const MessageIdentity& message, TextForm form,
                 std::vector<std::string>* warnings = nullptr, RecordOut out = RecordOut::kValues);

// The MSA-1, MSA-2 and MSA-3 of any answer ("acknowledgmentCode", "messageControlId",
// "textMessage"): by the library's reader for an ACK^R01, by field for the others, which no
// reader of the library reads (an ACK^Q03, a QCK^Q02).
Json AcknowledgmentJson(const MessageIdentity& message);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_MESSAGES_MESSAGE_READ_H_
