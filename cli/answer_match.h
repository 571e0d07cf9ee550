// The answer to a sent message picked out of what the peer sends: only an acknowledgment of the
// types expected whose MSA-2 is the sent MSH-10 counts; everything else is set aside as ignored.
#ifndef HL7XML_CLI_ANSWER_MATCH_H_
#define HL7XML_CLI_ANSWER_MATCH_H_

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "json_values.h"
#include "message_read.h"
#include "mllp_client.h"

namespace hl7xml_cli {

// MSH-10 of a message as sent (framed or not, ER7 or XML); empty for text that is no message.
std::string SentControlId(const std::string& message);

// The answer types that count for a sent message: "ACK^…", and QCK^Q02 for a QRY^Q02.
std::vector<std::string> AnswerTypesFor(const std::string& message);

// True for a message of one of the types (prefixes such as "ACK^") whose MSA-2 is controlId.
bool Answers(const MessageIdentity& message, const std::string& controlId,
             const std::vector<std::string>& types);

// Receives until a message for which isAnswer holds arrives, and returns it. Each other message
// is appended to ignored as {"type", "messageControlId" (its MSA-2), "acknowledgmentCode"} or
// {"error"}. Throws TransportError when the deadline passes or the connection fails first.
MessageIdentity AwaitAnswer(MllpClient& client,
                            const std::function<bool(const MessageIdentity&)>& isAnswer,
                            std::chrono::steady_clock::time_point deadline, Json& ignored);

// Sends the message on the client's connection (connecting first when it is closed) and awaits
// its answer within the client's timeout. A TransportError closes the connection.
MessageIdentity Exchange(MllpClient& client, const std::string& message, Json& ignored);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_ANSWER_MATCH_H_
