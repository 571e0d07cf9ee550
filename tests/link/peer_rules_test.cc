/*
 * Checks which peers two allow lists admit, the one judging addresses by range and the other
 * certificate subjects by the text they contain. Both are used the same way: rules go in one at a
 * time through add, which returns false and fills an error for a rule it refuses, and admits then
 * judges a peer against the rules held. A list without rules admits everyone, so a refused rule
 * has to be reported and not silently dropped.
 */
#include <gtest/gtest.h>

#include "hl7_link_security.h"

namespace hl7::link {
namespace {

// Builds a list from rules that are all expected to be good; a refused one fails the test, naming
// rule and reason.
AddressAllowList Allowing(std::initializer_list<const char*> rules) {
  AddressAllowList list;
  for (const char* rule : rules) {
    std::string error;
    EXPECT_TRUE(list.add(rule, &error)) << rule << ": " << error;
  }
  return list;
}

TEST(AddressAllowList, EmptyAdmitsEveryone) {
  const AddressAllowList list;
  EXPECT_TRUE(list.admits("203.0.113.9"));
  // With no rules there is nothing to compare with, so even text that is no address passes.
  EXPECT_TRUE(list.admits("not an address"));
}

TEST(AddressAllowList, AdmitsThePeersInItsRangesAlone) {
  struct Case {
    const char* peer;
    bool admitted;
  };
  const AddressAllowList list =
      Allowing({"127.0.0.1", "10.20.0.0/16", "192.168.7.128/25", "2001:db8:42::/48", "[::1]"});
  for (const Case& c :
       {Case{"127.0.0.1", true}, Case{"127.0.0.2", false}, Case{"10.20.255.1", true},
        Case{"10.21.0.1", false}, Case{"192.168.7.200", true}, Case{"192.168.7.127", false},
        Case{"::ffff:127.0.0.1", true},  // an IPv4 peer on a dual-stack socket
        Case{"::ffff:127.0.0.2", false}, Case{"2001:db8:42:1::5", true},
        Case{"2001:db8:43::5", false}, Case{"::1", true}, Case{"fe80::1%eth0", false},
        Case{"", false}, Case{"localhost", false}, Case{"10.20.1", false}}) {
    EXPECT_EQ(list.admits(c.peer), c.admitted) << c.peer;
  }
}

TEST(AddressAllowList, ZeroBitsAdmitEveryAddressOfTheirFamily) {
  const AddressAllowList v4 = Allowing({"0.0.0.0/0"});
  EXPECT_TRUE(v4.admits("198.51.100.1"));
  EXPECT_FALSE(v4.admits("2001:db8::1"));
  const AddressAllowList v6 = Allowing({"::/0"});
  EXPECT_TRUE(v6.admits("2001:db8::1"));
  EXPECT_TRUE(v6.admits("198.51.100.1"));  // as ::ffff:198.51.100.1
}

TEST(AddressAllowList, RefusesRulesThatAreNoRangeNamingThem) {
  struct Case {
    const char* rule;
    const char* error;
  };
  for (const Case& c :
       {Case{"", ": not an IPv4 or IPv6 address (ADDRESS or ADDRESS/BITS)"},
        Case{"lis.example", "lis.example: not an IPv4 or IPv6 address (ADDRESS or ADDRESS/BITS)"},
        Case{"10.0.0.0/33", "10.0.0.0/33: the prefix length is a number from 0 to 32"},
        Case{"10.0.0.0/", "10.0.0.0/: the prefix length is a number from 0 to 32"},
        Case{"10.0.0.0/-1", "10.0.0.0/-1: the prefix length is a number from 0 to 32"},
        Case{"fd00::/129", "fd00::/129: the prefix length is a number from 0 to 128"},
        Case{"10.1.2.3/8", "10.1.2.3/8: the address has bits set past its /8 prefix"},
        Case{"fd00::1/64", "fd00::1/64: the address has bits set past its /64 prefix"},
        Case{"256.1.1.1", "256.1.1.1: not an IPv4 or IPv6 address (ADDRESS or ADDRESS/BITS)"}}) {
    AddressAllowList list;
    std::string error;
    EXPECT_FALSE(list.add(c.rule, &error)) << c.rule;
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(list.empty());
  }
}

TEST(SubjectAllowList, AdmitsSubjectsHoldingOneOfItsTexts) {
  SubjectAllowList list;
  std::string error;
  EXPECT_TRUE(list.admits(""));  // empty: everyone
  ASSERT_TRUE(list.add("CN=analyzer-01", &error));
  ASSERT_TRUE(list.add("O=Test Lab", &error));
  EXPECT_TRUE(list.admits("CN=analyzer-01,O=Elsewhere"));
  EXPECT_TRUE(list.admits("CN=analyzer-02,O=Test Lab"));
  EXPECT_FALSE(list.admits("CN=stranger,O=Elsewhere"));
  EXPECT_FALSE(list.admits("cn=analyzer-01"));  // exact text, case and all
  EXPECT_FALSE(list.admits(""));                // no certificate
  // Every subject contains the empty text, so such a rule would admit everyone.
  EXPECT_FALSE(list.add("", &error));
  EXPECT_EQ(error, "an allowed subject text must not be empty");
}

}  // namespace
}  // namespace hl7::link
