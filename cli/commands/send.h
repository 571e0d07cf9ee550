// hl7xml send: messages sent to a LIS over MLLP, one JSON line per answer.
#ifndef HL7XML_CLI_COMMANDS_SEND_H_
#define HL7XML_CLI_COMMANDS_SEND_H_

#include <ostream>
#include <string>
#include <vector>

#include "messages/header_options.h"
#include "mllp/tls.h"

namespace hl7xml_cli {

class Subcommands;

struct SendOptions {
  std::string target;              // HOST:PORT
  std::vector<std::string> files;  // standard input when empty
  double timeoutSeconds = 10;
  int retries = 0;     // resends after a transport error or timeout, each on a new connection
  bool trace = false;  // every message sent and received written legibly to err
  HeaderOptions header;
  TlsClientOptions tls;
};

// Each message's answer is the first ACK whose MSA-2 is its MSH-10; other frames are listed as
// "ignored" on its line, and "attempts" counts its sends. kExitOk when every answer is AA or CA,
// kExitRejected when any is not, kExitTransport when a message got no answer. Throws
// InputError for bad input.
int RunSend(const SendOptions& options, std::ostream& out, std::ostream& err);

struct Outgoing {
  std::string file;     // where the message came from
  std::string message;  // as read, framed or not, the header options applied
};

// The messages of the files (standard input when there are none), each with the header options
// applied, as send and queue add take them. Throws InputError when there is none.
std::vector<Outgoing> CollectMessages(const std::vector<std::string>& files,
                                      const HeaderOptions& header);

// Declares send on the command line: its options, help and run.
void AddSendCommand(Subcommands& commands);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_COMMANDS_SEND_H_
