// Address ranges and subject texts. Addresses are read by the system's inet_pton; the text
// around them (brackets, zone, prefix length) is ours.
#include <algorithm>
#include <cstring>

#include "hl7_link_security.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

namespace hl7::link {
namespace {

// Decides whether a peer is let in, by its address or by its certificate's subject. IPv4 and IPv6
// addresses are both parsed to 16 bytes, so one bitwise prefix comparison serves both, with an
// IPv4 prefix counted after these 96 fixed bits. Rules are checked as they are added and a refused
// one leaves the list unchanged; a peer needs to match just one of them.
constexpr int kV4MappedBits = 96;

bool Fail(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
  return false;
}

std::string_view WithoutBrackets(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

std::optional<int> PrefixLength(std::string_view text) {
  // At most three digits, so the value cannot pass 999 and overflow; the caller checks it against
  // the address width.
  if (text.empty() || text.size() > 3 ||
      text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  int value = 0;
  for (const char digit : text) value = value * 10 + (digit - '0');
  return value;
}

// Whether the bits of the address past the prefix are all zero.
bool OnlyPrefixBits(const IpAddress& address, int bits) {
  for (int bit = bits; bit < 128; ++bit) {
    // Bits are numbered from the top of each byte: bit 104 is the highest bit of byte 13.
    if ((address.bytes[bit / 8] >> (7 - bit % 8)) & 1) return false;
  }
  return true;
}

}  // namespace

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
  text = WithoutBrackets(text);
  const std::size_t zone = text.find('%');
  if (zone != std::string_view::npos) text = text.substr(0, zone);
  if (text.empty() || text.size() > 45) return std::nullopt;
  const std::string copy(text);  // inet_pton wants its text NUL-terminated
  IpAddress address;
  unsigned char v4[4];
  if (inet_pton(AF_INET, copy.c_str(), v4) == 1) {
    address.bytes[10] = address.bytes[11] = 0xff;
    std::memcpy(address.bytes.data() + 12, v4, 4);
    return address;
  }
  if (inet_pton(AF_INET6, copy.c_str(), address.bytes.data()) == 1) return address;
  return std::nullopt;
}

bool IpAddress::isV4() const {
  static constexpr std::uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::equal(std::begin(kPrefix), std::end(kPrefix), bytes.begin());
}

bool AddressRange::contains(const IpAddress& peer) const {
  const int whole = bits / 8;
  if (!std::equal(address.bytes.begin(), address.bytes.begin() + whole, peer.bytes.begin())) {
    return false;
  }
  // Whole bytes have settled it. Returning here also keeps a full 128-bit range from reading byte
  // 16, past the end of the array.
  if (bits % 8 == 0) return true;
  const std::uint8_t mask = static_cast<std::uint8_t>(0xff << (8 - bits % 8));
  return (address.bytes[whole] & mask) == (peer.bytes[whole] & mask);
}

bool AddressAllowList::add(std::string_view rule, std::string* error) {
  const std::size_t slash = rule.find('/');
  const std::optional<IpAddress> address = IpAddress::parse(rule.substr(0, slash));
  if (!address) {
    return Fail(error,
                std::string(rule) + ": not an IPv4 or IPv6 address (ADDRESS or ADDRESS/BITS)");
  }
  const bool v4 = rule.substr(0, slash).find(':') == std::string_view::npos;
  const int width = v4 ? 32 : 128;
  int bits = width;
  if (slash != std::string_view::npos) {
    const std::optional<int> length = PrefixLength(rule.substr(slash + 1));
    if (!length || *length > width) {
      return Fail(error, std::string(rule) + ": the prefix length is a number from 0 to " +
                             std::to_string(width));
    }
    bits = *length;
  }
  const int mappedBits = v4 ? kV4MappedBits + bits : bits;
  if (!OnlyPrefixBits(*address, mappedBits)) {
    return Fail(error, std::string(rule) + ": the address has bits set past its /" +
                           std::to_string(bits) + " prefix");
  }
  ranges_.push_back({*address, mappedBits});
  return true;
}

bool AddressAllowList::admits(std::string_view peerAddress) const {
  // Tested before parsing, so without rules even a peer text that is no address is admitted.
  if (ranges_.empty()) return true;
  const std::optional<IpAddress> peer = IpAddress::parse(peerAddress);
  if (!peer) return false;
  return std::any_of(ranges_.begin(), ranges_.end(),
                     [&](const AddressRange& range) { return range.contains(*peer); });
}

bool SubjectAllowList::add(std::string text, std::string* error) {
  // An empty text is found in every string, so it would let any non-empty subject through.
  if (text.empty()) {
    return Fail(error, "an allowed subject text must not be empty");
  }
  texts_.push_back(std::move(text));
  return true;
}

bool SubjectAllowList::admits(std::string_view subject) const {
  if (texts_.empty()) return true;
  if (subject.empty()) return false;
  return std::any_of(texts_.begin(), texts_.end(), [&](const std::string& text) {
    return subject.find(text) != std::string_view::npos;
  });
}

}  // namespace hl7::link
