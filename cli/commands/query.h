// hl7xml query: the analyzer's sample query, answered by QCK^Q02 and DSR^Q03.
#ifndef HL7XML_CLI_COMMANDS_QUERY_H_
#define HL7XML_CLI_COMMANDS_QUERY_H_

#include <ostream>
#include <string>

#include "messages/header_options.h"
#include "mllp/tls.h"

namespace hl7xml_cli {

class Subcommands;

struct QueryOptions {
  std::string target;  // HOST:PORT
  std::string sample;
  std::string start;
  std::string end;
  int queryId = 1;
  HeaderOptions header;  // MSH-10 a new one from the library unless given
  double timeoutSeconds = 10;
  bool raw = false;
  bool trace = false;  // every message sent and received written legibly to err
  TlsClientOptions tls;
};

// Only a QCK^Q02, DSR^Q03 or ACK whose MSA-2 is the query's MSH-10 counts as its answer; other
// frames are listed as "ignored". Prints the DSR^Q03's record with the QCK^Q02's status.
// kExitRejected when the LIS has no data for the sample (status other than OK), kExitTransport on a
// transport error or timeout.
int RunQuery(const QueryOptions& options, std::ostream& out, std::ostream& err);

// Declares query on the command line: its options, help and run.
void AddQueryCommand(Subcommands& commands);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_COMMANDS_QUERY_H_
