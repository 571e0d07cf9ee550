// Who may connect to the receiver: peer addresses in allowed ranges (ADDRESS[/BITS], IPv4 and
// IPv6) and certificate subjects holding an allowed text. An empty list admits everyone.
#ifndef HL7XML_LINK_PEER_RULES_H_
#define HL7XML_LINK_PEER_RULES_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hl7xml::link {

// An IPv4 address is kept as its IPv4-mapped IPv6 form (::ffff:a.b.c.d), so that a peer seen on
// a dual-stack socket matches the IPv4 rules.
struct IpAddress {
  std::array<std::uint8_t, 16> bytes{};

  // "192.0.2.7", "2001:db8::1", "[::1]", "fe80::1%eth0" (the zone is ignored); none otherwise.
  static std::optional<IpAddress> Parse(std::string_view text);
  bool isV4() const;
};

// One allowed range: an address and the count of its leading bits that must match.
struct AddressRange {
  IpAddress address;
  int bits = 128;  // of the IPv6 form: an IPv4 /24 is 96 + 24

  bool contains(const IpAddress& peer) const;
};

class AddressAllowList {
 public:
  // Adds "ADDRESS" or "ADDRESS/BITS" (0-32 for IPv4, 0-128 for IPv6); false, with error naming
  // the text, when it is not one or has bits set past the prefix (10.1.2.3/8).
  bool add(std::string_view rule, std::string& error);
  bool empty() const { return ranges_.empty(); }
  // The peer's address as text; one that is no address is refused by a non-empty list.
  bool admits(std::string_view peerAddress) const;

 private:
  std::vector<AddressRange> ranges_;
};

class SubjectAllowList {
 public:
  // False, with error, for an empty text, which every subject holds.
  bool add(std::string text, std::string& error);
  bool empty() const { return texts_.empty(); }
  // True when the subject holds one of the texts (exactly, case and all); an empty subject (no
  // certificate) is refused by a non-empty list.
  bool admits(std::string_view subject) const;

 private:
  std::vector<std::string> texts_;
};

}  // namespace hl7xml::link

#endif  // HL7XML_LINK_PEER_RULES_H_
