// Tests of the HL7 escape sequences the tool writes into fields and decodes from them.
#include "messages/escaping.h"

#include <gtest/gtest.h>

namespace hl7xml_cli {
namespace {

struct EscapeRow {
  const char* plain;
  const char* escaped;
};

TEST(Escaping, EveryDelimiterAndLineEndIsEscapedAndDecodedBack) {
  const EscapeRow rows[] = {
      {"a|b", "a\\F\\b"},
      {"^~\\&", "\\S\\\\R\\\\E\\\\T\\"},
      {"line\rnext\n", "line\\X0D\\next\\X0A\\"},
      {"plain text", "plain text"},
      {"", ""},
  };
  for (const EscapeRow& row : rows) {
    SCOPED_TRACE(row.plain);
    EXPECT_EQ(EscapeHl7(row.plain), row.escaped);
    EXPECT_EQ(UnescapeHl7(row.escaped), row.plain);
  }
}

TEST(Escaping, UnknownOrBrokenSequencesStayAsTheyStand) {
  const EscapeRow rows[] = {
      {"\\Z\\", "\\Z\\"},      // not a sequence of ours
      {"\\X4\\", "\\X4\\"},    // odd number of hex digits
      {"\\XG1\\", "\\XG1\\"},  // not hex
      {"a\\b", "a\\b"},        // a lone escape character
      {"\\X4142\\", "AB"},     // hex bytes
      {"\\F", "\\F"},          // not closed
  };
  for (const EscapeRow& row : rows) {
    SCOPED_TRACE(row.plain);
    EXPECT_EQ(UnescapeHl7(row.plain), row.escaped);
  }
}

}  // namespace
}  // namespace hl7xml_cli
