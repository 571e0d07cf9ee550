// HOST:PORT as users write it, IPv6 addresses in brackets.
#include "hl7_link.h"

namespace hl7::link {
namespace {

bool Fail(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
  return false;
}

}  // namespace

// Accepts one to five digits, so the sum stays at 99999 or less and cannot overflow before the
// range check: "65536" is refused there, while "00080" gives 80.
std::optional<int> ParsePort(std::string_view text, int lowest, std::string* error) {
  const bool digits = !text.empty() && text.size() <= 5 &&
                      text.find_first_not_of("0123456789") == std::string_view::npos;
  int port = 0;
  for (const char c : text) port = digits ? port * 10 + (c - '0') : 0;
  if (!digits || port < lowest || port > 65535) {
    Fail(error, std::string(text) + ": not a port (" + std::to_string(lowest) + " to 65535)");
    return std::nullopt;
  }
  return port;
}

// Splits at the last colon: "[::1]:2575" gives host "::1" and port 2575. "::1:2575" is refused
// because its host part still holds a colon without brackets, and so is "[::1]", whose last colon
// lies inside the brackets.
std::optional<Endpoint> Endpoint::parse(std::string_view text, std::string* error, int lowestPort) {
  const std::size_t colon = text.rfind(':');
  std::string_view host = colon == std::string_view::npos ? text : text.substr(0, colon);
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) host = host.substr(1, host.size() - 2);
  // An IPv6 address without brackets cannot be told from its port.
  const bool ambiguous = !bracketed && host.find(':') != std::string_view::npos;
  if (colon == std::string_view::npos || host.empty() || ambiguous || colon + 1 == text.size()) {
    Fail(error, std::string(text) + ": expected HOST:PORT");
    return std::nullopt;
  }
  const std::optional<int> port = ParsePort(text.substr(colon + 1), lowestPort, error);
  if (!port) return std::nullopt;
  return Endpoint{std::string(host), *port};
}

// Puts back the brackets that parse strips, so an IPv6 endpoint's text can be parsed again.
std::string Endpoint::toString() const {
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace hl7::link
