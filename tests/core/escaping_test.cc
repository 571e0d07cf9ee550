// Tests of the exported HL7 escaping and unescaping of one value, as a host calls them.
#include <gtest/gtest.h>

#include <string>

#include "HL7XML.h"

namespace {

// The first test escapes plain and decodes escaped back; the broken-sequence test feeds plain to
// HL7Unescape and expects escaped.
struct EscapeRow {
  const char* name;
  std::string plain;
  std::string escaped;
  const char* delimiters;  // null: the standard |^~\&
};

TEST(Escaping, EscapesAndDecodesBackForTheGivenDelimiters) {
  const EscapeRow rows[] = {
      {"every delimiter", "a|b^c~d\\e&f", "a\\F\\b\\S\\c\\R\\d\\E\\e\\T\\f", nullptr},
      {"line ends", "line\rnext\n", "line\\X0D\\next\\X0A\\", nullptr},
      {"other control bytes", std::string("t\tb\x01n\0z\x7f", 8),
       "t\\X09\\b\\X01\\n\\X00\\z\\X7F\\", nullptr},
      {"plain text and 8-bit bytes", "M\xfcller 5.4", "M\xfcller 5.4", nullptr},
      {"the empty text", "", "", nullptr},
      {"a message's own delimiters", "a#b$c*d@e%f|^", "a@F@b@S@c@R@d@E@e@T@f|^", "#$*@%"},
      {"a short delimiter text is the standard", "a|b", "a\\F\\b", "#$"},
      // MSH-2's four encoding characters alone, or with a truncation character: not read with
      // "^" as the field separator, which would let a bar through.
      {"the four encoding characters alone", "a|b&c", "a\\F\\b\\T\\c", "^~\\&"},
      {"the four encoding characters and a truncation character", "a|b&c#", "a\\F\\b\\T\\c#",
       "^~\\&#"},
      // MSH-1 and a five-character MSH-2: the truncation character is no delimiter.
      {"a truncation character after the delimiters", "a|b#c", "a\\F\\b#c", "|^~\\&#"},
  };
  for (const EscapeRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::string escaped = "stale";
    EXPECT_TRUE(HL7Escape(row.plain, escaped, static_cast<std::size_t>(-1), row.delimiters));
    EXPECT_EQ(escaped, row.escaped);
    EXPECT_EQ(HL7Unescape(row.escaped, row.delimiters), row.plain);
  }
}

TEST(Escaping, ABoundTooSmallGivesFalseAndNothing) {
  std::string escaped = "stale";
  EXPECT_TRUE(HL7Escape("Doe^Jane", escaped, 10));  // Doe\S\Jane: exactly 10
  EXPECT_EQ(escaped, "Doe\\S\\Jane");
  EXPECT_FALSE(HL7Escape("Doe^Jane", escaped, 9));
  EXPECT_EQ(escaped, "");
}

TEST(Escaping, UnknownOrBrokenSequencesStayAsTheyStand) {
  const EscapeRow rows[] = {
      {"formatting", "\\H\\bold\\N\\ \\.br\\", "\\H\\bold\\N\\ \\.br\\", nullptr},
      {"odd hex digits", "\\X4\\", "\\X4\\", nullptr},
      {"not hex", "\\XG1\\", "\\XG1\\", nullptr},
      {"a bad second hex digit", "a\\X4G\\b", "a\\X4G\\b", nullptr},
      {"a lone escape character", "a\\b", "a\\b", nullptr},
      {"not closed", "\\F", "\\F", nullptr},
      {"hex bytes", "\\X4142\\", "AB", nullptr},
  };
  for (const EscapeRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(HL7Unescape(row.plain, row.delimiters), row.escaped);
  }
}

}  // namespace
