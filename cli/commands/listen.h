// hl7xml listen: a LIS simulator that answers results and queries over MLLP.
#ifndef HL7XML_CLI_COMMANDS_LISTEN_H_
#define HL7XML_CLI_COMMANDS_LISTEN_H_

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace hl7xml_cli {

class Subcommands;

struct ListenOptions {
  std::string address;   // [HOST:]PORT, [::1]:PORT; HOST defaults to 127.0.0.1, PORT 0 a free port
  std::string worklist;  // JSON file keyed by sample id; none: every query is answered NF
  long long count = 0;   // messages answered; 0: no limit
  double idleSeconds = 0;
  double readTimeoutSeconds = 30;
  std::size_t maxFrame = 0;                 // 0: the default limit
  std::string logFile;                      // standard output when empty
  std::uint64_t logMaxBytes = 64ull << 20;  // then the file moves to FILE.1
  double frameTimeoutSeconds = 30;          // for a frame's bytes to be complete
  double firstFrameTimeoutSeconds = 5;      // for a connection's first frame to be complete
  std::size_t peerConnections = 8;          // open at once from one address
  std::vector<std::string> allow;           // ADDRESS[/BITS] admitted; none: every peer
  std::string tlsCertificate, tlsKey;       // TLS on every connection when given
  std::string tlsClientCa;                  // then: client certificates required, of this CA
  std::vector<std::string> allowSubject;    // with tlsClientCa: subjects holding one of these
  std::string answer = "AA";                // AA, AE, AR or none
  double delaySeconds = 0;                  // before each message's answers
  bool xml = false;                         // answers in HL7 v2 XML
  bool logMessages = false;                 // texts received and sent on the log lines
  std::string store;                        // SQLite file of received messages; none when empty
  bool validate = false;                    // an error answered AE, naming it
  bool validateOnlyLog = false;             // the findings logged, the answers as without
  std::string profile;                      // a JSON profile for validation; none when empty
};

// Serves until stopped; kExitOk then, kExitTransport when the address cannot be bound.
int RunListen(const ListenOptions& options, std::ostream& out, std::ostream& err);

// Declares listen on the command line: its options, help and run.
void AddListenCommand(Subcommands& commands);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_COMMANDS_LISTEN_H_
