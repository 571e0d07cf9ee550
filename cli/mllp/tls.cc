// The client's TLS context from the tool's options.
#include "mllp/tls.h"

#include "exit_codes.h"
#include "hl7_link_security.h"

namespace hl7xml_cli {

// Builds one TLS context from the options and hands it to the client; with no TLS option set, or
// when the context cannot be made, the client is left as it was.
void UseTls(hl7::link::Client& client, const TlsClientOptions& options, const std::string& command,
            std::ostream& err) {
  if (!options.requested()) return;
  hl7::link::TlsClientSettings settings;
  if (!options.caFile.empty()) settings.caFiles = {options.caFile};
  settings.certificateFile = options.certificateFile;
  settings.keyFile = options.keyFile;
  settings.serverName = options.serverName;
  settings.insecure = options.insecure;
  std::string error;
  std::shared_ptr<const hl7::link::TlsContext> context =
      hl7::link::TlsContext::forClient(settings, &error);
  if (context == nullptr) throw InputError(error);
  client.setTls(std::move(context));
  // err is captured by reference and must outlive the client's use of this callback; command is
  // copied.
  client.setWarning([&err, command](const std::string& warning) {
    err << "hl7xml " << command << ": " << warning << std::endl;
  });
}

}  // namespace hl7xml_cli
