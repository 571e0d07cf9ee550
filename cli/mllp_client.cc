// Targets, timeouts and the legible trace of the library's MLLP client.
#include "mllp_client.h"

#include "exit_codes.h"
#include "mllp.h"

namespace hl7xml_cli {

// Puts the library's endpoint and port parsing behind the tool's error type, so a bad target or
// port becomes an InputError carrying the library's text, and builds clients from an endpoint
// parsed the same way.
void SplitHostPort(const std::string& target, std::string& host, std::string& port) {
  std::string error;
  const std::optional<hl7::link::Endpoint> endpoint = hl7::link::Endpoint::parse(target, &error);
  if (!endpoint) throw InputError(error);
  // Written only after the parse succeeds: a bad target leaves host and port unchanged.
  host = endpoint->host;
  port = std::to_string(endpoint->port);
}

void CheckPort(const std::string& port, int lowest) {
  std::string error;
  if (!hl7::link::ParsePort(port, lowest, &error)) throw InputError(error);
}

std::unique_ptr<hl7::link::Client> PeerClient(const std::string& target, double timeoutSeconds,
                                              std::ostream* trace) {
  std::string error;
  const std::optional<hl7::link::Endpoint> endpoint = hl7::link::Endpoint::parse(target, &error);
  if (!endpoint) throw InputError(error);
  // The option's range keeps this product far from overflow.
  const auto timeout = std::chrono::milliseconds(static_cast<long long>(timeoutSeconds * 1000));
  // The cast cuts to whole milliseconds: 2.5 seconds give 2500, 0.0004 gives 0.
  auto client = std::make_unique<hl7::link::Client>(endpoint->host, endpoint->port, timeout);
  if (trace != nullptr) {
    const std::string target = client->target();
    // The callback copies the target but keeps only a pointer to the stream, which must outlive
    // its use.
    client->setTrace([trace, target](const char* direction, std::string_view bytes) {
      *trace << direction << " " << target << "\n" << Legible(bytes, "    ") << std::flush;
    });
  }
  return client;
}

}  // namespace hl7xml_cli
