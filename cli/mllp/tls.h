// The TLS options of the commands that connect to a LIS (send, query, queue send).
#ifndef HL7XML_CLI_MLLP_TLS_H_
#define HL7XML_CLI_MLLP_TLS_H_

#include <ostream>
#include <string>

#include "hl7_link.h"

namespace hl7xml_cli {

struct TlsClientOptions {
  std::string caFile;           // --tls-ca: PEM of the CAs trusted to issue the LIS's certificate
  std::string certificateFile;  // --tls-cert: ours, for mutual TLS
  std::string keyFile;          // --tls-key
  std::string serverName;       // --tls-server-name: the name the certificate must carry
  bool insecure = false;        // --tls-insecure: the certificate not checked

  // Any of them asks for TLS; none: plain MLLP.
  bool requested() const {
    return !caFile.empty() || !certificateFile.empty() || !keyFile.empty() || !serverName.empty() ||
           insecure;
  }
};

// Makes every connection of the client speak TLS when the options ask for it; an insecure one
// warns on err ("hl7xml COMMAND: warning: ...") on each connection. Throws InputError naming the
// file when a certificate or key cannot be loaded.
void UseTls(hl7::link::Client& client, const TlsClientOptions& options, const std::string& command,
            std::ostream& err);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_MLLP_TLS_H_
