// hl7xml send: messages sent to a LIS over MLLP, one JSON line per answer.
#ifndef HL7XML_CLI_SEND_COMMAND_H_
#define HL7XML_CLI_SEND_COMMAND_H_

#include <ostream>
#include <string>
#include <vector>

namespace hl7xml_cli {

struct SendOptions {
  std::string target;              // HOST:PORT
  std::vector<std::string> files;  // standard input when empty
  double timeoutSeconds = 10;
  int retries = 0;     // resends after a transport error, each on a new connection
  bool trace = false;  // every message sent and received written legibly to err
};

// kExitOk when every answer is AA or CA, kExitRejected when any is not, kExitTransport when a
// message got no answer. Throws InputError for bad input.
int RunSend(const SendOptions& options, std::ostream& out, std::ostream& err);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_SEND_COMMAND_H_
