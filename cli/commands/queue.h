// hl7xml queue: the durable outbox. add stores messages, send delivers them until the LIS has
// answered each, list shows them.
#ifndef HL7XML_CLI_COMMANDS_QUEUE_H_
#define HL7XML_CLI_COMMANDS_QUEUE_H_

#include <ostream>
#include <string>
#include <vector>

#include "messages/header_options.h"
#include "mllp/tls.h"

namespace hl7xml_cli {

class Subcommands;

struct QueueOptions {
  std::string database;            // the SQLite file
  std::vector<std::string> files;  // add: standard input when empty
  HeaderOptions header;            // add: MSH fields set before the message is stored
  std::string target;              // send: HOST:PORT
  double retryForSeconds = 0;      // send: how long one message is retried before giving up
  double timeoutSeconds = 10;      // send: the wait for each answer
  bool waitForLock = false;        // send: wait while another sender has the outbox
  bool trace = false;
  TlsClientOptions tls;  // send
};

// One JSON line per message stored, with its id, printed once all are committed. kExitOk;
// throws InputError for bad input, StoreError when the store cannot be written.
int RunQueueAdd(const QueueOptions& options, std::ostream& out);

// Delivers the messages not yet settled, in order, one at a time, each answer matched by MSA-2:
// AA or CA accepts, AR or CR rejects and goes on; AE, CE, no answer or a transport error retries
// the same message after a growing pause, until retryForSeconds have passed since its first
// failure (kExitTransport, the message still pending). kExitOk when every message is accepted,
// kExitRejected when any was rejected. Throws InputError ("locked by process N") when another
// sender has the outbox and waitForLock is not set.
int RunQueueSend(const QueueOptions& options, std::ostream& out, std::ostream& err);

// One JSON line per message in the store. kExitOk.
int RunQueueList(const QueueOptions& options, std::ostream& out);

// Declares queue and its add, send and list on the command line: its options, help and run.
void AddQueueCommand(Subcommands& commands);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_COMMANDS_QUEUE_H_
