// Header forms, message structure names, tokens and escape decoding of the ER7 scanner.
#include "hl7/scanner.h"

#include <gtest/gtest.h>

namespace hl7 {
namespace {

// Feeds ER7 texts to HL7Scanner and checks what it makes of them. setInput comes first: it accepts
// or refuses the header, takes the delimiters from it and rewrites MSH-1 and MSH-2 as escape
// sequences. After that the tests read tokens or raw values, step back by one token, decode
// values, or ask for the message type and structure of MSH-9. The options strict and
// messageTypeAliases are set before setInput, and strict changes which headers it accepts.
const char kHeader[] = "MSH|^~\\&|";
// The rewritten MSH-1 and MSH-2 of a header with four encoding characters.
const char kRewrittenHeader[] = "MSH|\\F\\|\\S\\\\R\\\\E\\\\T\\|";

// Every token up to EOF (or a second ERROR) as "kind[text]"; "-" marks a text left unset.
std::string tokens(HL7Scanner& scanner) {
  std::string written;
  int errors = 0;
  // The bound keeps a scanner that does not reach the end of its input from hanging the test; the
  // inputs used here need far fewer than 40 tokens.
  for (int i = 0; i < 40; ++i) {
    // The preset mark shows whether nextToken wrote to the text. An empty value gives [], while
    // the end of input leaves [-].
    std::string text = "-";
    // The kind names the delimiter that ended the value, not the value itself: "A^" is delivered
    // as a component separator with the text A.
    const int kind = scanner.nextToken(text);
    EXPECT_EQ(scanner.currentToken(), kind);
    written += std::string(kTokenKindNames[kind]) + "[" + text + "] ";
    if (kind == kEndOfInput || (kind == kErrorToken && ++errors == 2)) break;
  }
  return written;
}

TEST(HL7Scanner, RewritesTheHeader) {
  struct Row {
    std::string er7;
    bool strict;
    bool accepted;
    std::string rewritten;
  } rows[] = {
      {"MSH|^~\\&|APP|", false, true, std::string(kRewrittenHeader) + "APP|"},
      {"MSH|^~|APP|X", false, true, std::string(kRewrittenHeader) + "APP|X"},
      {"MSH|^~\\|APP", false, true, std::string(kRewrittenHeader) + "APP"},
      {"MSH#$%@!#A#", false, true, "MSH#\\F\\#\\S\\\\R\\\\E\\\\T\\#A#"},
      {std::string("MSH|^~\0&|A\r", 11), false, true, "MSH|||A\r"},
      {std::string("MSH|^~\\\0|A\r", 11), false, true, "MSH|\\F\\|\\S\\\\R\\\\E\\|A\r"},
      {"MSH|^~\\&", false, false, ""},
      {"MSH|^~\\&#|A", false, true, "MSH|\\F\\|\\S\\\\R\\\\E\\\\T\\#|A"},
      {"MSH|^~\\&#X|", false, false, ""},
      {"MSH|^~\\&^|", false, false, ""},
      {"MSH|^~|", false, false, ""},
      {" MSH|^~\\&|A|", false, false, ""},
      {"\x0bMSH|^~\\&|A|", false, false, ""},
      {"msh|^~\\&|A|", false, false, ""},
      {"MSH|^\\&\xd0\x98|<s", false, false, ""},  // no delimiter is a byte from 0x80 up
      {"MSH|\xd0\x98|A", false, false, ""},
      {"MSH|^~\\&|A|B", true, false, ""},
      {"MSH|^~\\&|A|B\r", true, true, std::string(kRewrittenHeader) + "A|B\r"},
      {"MSH|^~\\&" + std::string(17, '|'), true, false, ""},
      {"MSH|^~\\&" + std::string(18, '|'), true, true, kRewrittenHeader + std::string(17, '|')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.er7);
    HL7Scanner scanner;
    scanner.strict = row.strict;
    EXPECT_EQ(scanner.setInput(row.er7), row.accepted);
    if (row.accepted) {
      EXPECT_EQ(scanner.input(), row.rewritten);
    } else {
      EXPECT_EQ(tokens(scanner), "EOF[-] ");
    }
  }
}

// MSH-2 is delivered as ^~\& although only ^~ was sent, and the filled-in characters also work as
// delimiters, so the value A ends at the &.
TEST(HL7Scanner, TwoEncodingCharactersStillGiveAllFourInMsh2) {
  HL7Scanner scanner;
  ASSERT_TRUE(scanner.setInput("MSH|^~|A&B\r"));
  EXPECT_EQ(tokens(scanner),
            "field separator[MSH] field separator[|] field separator[^~\\&] "
            "subcomponent separator[A] segment terminator[B] EOF[-] ");
}

// The name is made of the first two components of MSH-9 joined by an underscore; a third
// component, a repetition or a subcomponent does not change it. A type without event is looked up
// in the aliases and otherwise stands alone. ORU with the alias ORU to R01 gives R01, but ORU^R01
// ignores the alias. The name is empty when MSH-9 is empty or cut off by the end of the text, and
// when a lone type is ended by the segment terminator instead of a field separator.
TEST(HL7Scanner, NamesTheMessageStructure) {
  // kHeader ends where MSH-3 begins, so six more separators leave MSH-3 to MSH-8 empty and the
  // next text is MSH-9. Rows with fewer separators put the type in an earlier field, where it must
  // not be found.
  const std::string fields = std::string(kHeader) + "||||||";  // up to MSH-9
  const std::map<std::string, std::string> alias = {{"ORU", "R01"}};
  struct Row {
    std::string er7;
    std::map<std::string, std::string> aliases;
    const char* name;
    // Set only in the last row: in strict mode a line feed does not end a segment, so it and the
    // PID after it become part of the name.
    bool strict = false;
  } rows[] = {
      {fields + "ORU^R01|1\r", {}, "ORU_R01"},
      {fields + "ACK|1\r", {}, "ACK"},
      {fields + "ORU|1\r", alias, "R01"},
      {fields + "ORU^R01|1\r", alias, "ORU_R01"},
      {fields + "ORU^R01^ORU_R01|1\r", {}, "ORU_R01"},
      {fields + "ORU^R01~X|1\r", {}, "ORU_R01"},
      {fields + "ORU^R01&X|1\r", {}, "ORU_R01"},
      {fields + "ORU^R0\\1|1\r", {}, "ORU_R0"},
      {fields + "ORU^R01\rPID|\r", {}, "ORU_R01"},
      {fields + "ORU^R01", {}, ""},
      {fields + "ORU^", {}, ""},
      {fields + "ORU\r", {}, ""},
      {fields + "|1\r", {}, ""},
      {fields + "ORU", {}, ""},
      {std::string(kHeader) + "||ORU^R01|1\r", {}, ""},
      {std::string(kHeader) + "|\r|||||ORU^R01|1\r", {}, ""},
      {"MSH#$%@!#######ORU$R01#1\r", {}, "ORU_R01"},
      {fields + "ORU^R01\nPID|1\r", {}, "ORU_R01"},
      {fields + "ORU\nPID|1\r", {}, ""},
      {std::string(kHeader) + "|\n|||||ORU^R01|1\r", {}, ""},
      {fields + "ORU^R01\nPID|1\r", {}, "ORU_R01\nPID", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.er7);
    HL7Scanner scanner;
    scanner.messageTypeAliases = row.aliases;
    scanner.strict = row.strict;
    ASSERT_TRUE(scanner.setInput(row.er7));
    EXPECT_EQ(scanner.messageType(), row.name);
  }
}

// MSH-9.3 as the sender wrote it, escapes decoded; empty without a third component.
TEST(HL7Scanner, NamesTheMessageStructureOfMsh93) {
  const std::string fields = std::string(kHeader) + "||||||";  // up to MSH-9
  const struct {
    std::string er7;
    std::string structure;
  } rows[] = {
      {fields + "ADT^A04^ADT_A01|1\r", "ADT_A01"},
      {fields + "ACK^R01^ACK\r", "ACK"},
      {fields + "ADT^A04^ADT\\T\\A01~x\r", "ADT&A01"},
      {fields + "ADT^A04^ADT_A01", "ADT_A01"},
      {fields + "ADT^A04|1\r", ""},
      {fields + "ADT^A04^|1\r", ""},
      {fields + "ADT|^A04^ADT_A01\r", ""},
      {fields + "ADT^A04\rPID|^X^Y\r", ""},
      {std::string(kHeader) + "||ADT^A04^ADT_A01|1\r", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.er7);
    HL7Scanner scanner;
    ASSERT_TRUE(scanner.setInput(row.er7));
    // Unlike messageType, this accepts a value that runs to the end of the text. The components
    // must stand in MSH-9 itself: in ADT|^A04^ADT_A01 the bar has closed the field, and the result
    // is empty.
    EXPECT_EQ(scanner.messageStructure(), row.structure);
  }
}

// Outside strict mode CR, LF and CR LF each end a segment once, so A, CR LF, B gives no empty
// segment in between; in strict mode a line feed leads to an error. An input that ends right after
// a separator gives no further empty value, whereas a segment terminator in that place does.
TEST(HL7Scanner, DeliversDelimiterTerminatedValues) {
  struct Row {
    std::string er7;
    bool strict;
    std::string tokens;
  } rows[] = {
      {std::string(kHeader) + "A^B&C~D\rPID|1\r", false,
       "field separator[MSH] field separator[|] field separator[^~\\&] component separator[A] "
       "subcomponent separator[B] repeat separator[C] segment terminator[D] "
       "field separator[PID] segment terminator[1] EOF[-] "},
      {std::string(kHeader) + "A\r\nB\r\n", false,
       "field separator[MSH] field separator[|] field separator[^~\\&] segment terminator[A] "
       "segment terminator[B] EOF[-] "},
      {std::string(kHeader) + "A\nB\n\n", false,
       "field separator[MSH] field separator[|] field separator[^~\\&] segment terminator[A] "
       "segment terminator[B] segment terminator[] EOF[-] "},
      {std::string(kHeader) + "A\r\nB\r\n", true,
       "field separator[MSH] field separator[|] field separator[^~\\&] ERROR[A] ERROR[-] "},
      {std::string(kHeader) + "A|B\nC\r", true,
       "field separator[MSH] field separator[|] field separator[^~\\&] field separator[A] "
       "ERROR[-] ERROR[-] "},
      // Control bytes stay in their values (the XML writes them as escapes).
      {std::string(kHeader) + "A\tB|C\x01\r", false,
       "field separator[MSH] field separator[|] field separator[^~\\&] field separator[A\tB] "
       "segment terminator[C\x01] EOF[-] "},
      {std::string(kHeader) + "\xe4\xff|\r", false,
       "field separator[MSH] field separator[|] field separator[^~\\&] "
       "field separator[\xe4\xff] segment terminator[] EOF[-] "},
      // A last value without its terminator still ends the segment before the end of input.
      {std::string(kHeader) + "A\rPID|1^2", false,
       "field separator[MSH] field separator[|] field separator[^~\\&] segment terminator[A] "
       "field separator[PID] component separator[1] segment terminator[2] EOF[-] "},
      {std::string(kHeader) + "A|", false,
       "field separator[MSH] field separator[|] field separator[^~\\&] field separator[A] "
       "EOF[-] "},
      {std::string(kHeader) + "A\\F\\B|", false,
       "field separator[MSH] field separator[|] field separator[^~\\&] field separator[A|B] "
       "EOF[-] "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.er7);
    HL7Scanner scanner;
    scanner.strict = row.strict;
    ASSERT_TRUE(scanner.setInput(row.er7));
    EXPECT_EQ(tokens(scanner), row.tokens);
  }
}

TEST(HL7Scanner, PushBackReadsTheSameTokenAgain) {
  HL7Scanner scanner;
  ASSERT_TRUE(scanner.setInput(std::string(kHeader) + "APP|X\r"));
  std::string text;
  // Skips MSH, MSH-1 and MSH-2, so that the next token is the first field with a value of its own.
  for (int i = 0; i < 3; ++i) scanner.nextToken(text);
  const int start = scanner.position();
  EXPECT_EQ(scanner.nextToken(text), kFieldSeparator);
  EXPECT_EQ(text, "APP");
  scanner.pushBack();
  EXPECT_EQ(scanner.position(), start);
  // Cleared so that the text of the first reading cannot pass for that of the second.
  text.clear();
  EXPECT_EQ(scanner.nextToken(text), kFieldSeparator);
  EXPECT_EQ(text, "APP");
  EXPECT_EQ(scanner.nextToken(text), kSegmentTerminator);
  EXPECT_EQ(text, "X");
}

TEST(HL7Scanner, DecodesEscapeSequences) {
  struct Row {
    const char* header;
    std::string value;
    std::string decoded;
  } rows[] = {
      {kHeader, "a\\T\\b", "a&b"},
      {kHeader, "x\\.br\\y", "x\ry"},
      {kHeader, "p\\Q\\r", "p\\Q\\r"},
      {kHeader, "1\\F", "1\\F"},
      {kHeader, "\\F\\x\\N\\y\\", "\\F\\x\\N\\y\\"},
      {kHeader, "\\F\\\\S\\\\R\\\\E\\", "|^~\\"},
      // Highlighting, local escapes and formatting commands stand for no character: kept as
      // written, so that the way back writes them again; only a line break is decoded.
      {kHeader, "\\H\\bold\\N\\ plain", "\\H\\bold\\N\\ plain"},
      {kHeader, "\\FF\\|\\f\\", "\\FF\\|\\f\\"},
      {kHeader, "\\Zlocal\\\\.sp\\end", "\\Zlocal\\\\.sp\\end"},
      {kHeader, "\\.sp2\\\\.in+4\\\\.ti-2\\\\.sk3\\", "\\.sp2\\\\.in+4\\\\.ti-2\\\\.sk3\\"},
      {kHeader, "\\.fi\\a\\.nf\\b\\.ce\\c", "\\.fi\\a\\.nf\\b\\.ce\\c"},
      {kHeader, "[\\.xx\\][\\Za b\\][\\.sp-1\\]", "[][][]"},  // no command, no local escape
      {kHeader, "\\HX\\", "\\HX\\"},
      {"MSH|^~@&|", "@H@b@N@@.sp2@", "@H@b@N@@.sp2@"},
      {kHeader, "plain", "plain"},
      {kHeader, "\\X41\\", "A"},
      {kHeader, "<\\X41426a\\>", "<ABj>"},
      {kHeader, "\\X0D0A\\", "\r\n"},
      {kHeader, "[\\X4\\]", "[]"},
      {kHeader, "[\\XZZ\\]", "[]"},
      {kHeader, "[\\X\\]", "[]"},
      {kHeader, "a\\\\b", "ab"},
      {kHeader, "\\\\", ""},
      {"MSH|^~@&|", "a@T@b@E@", "a&b@"},
      {"MSH|^~@&|", "p@Q@r\\F\\", "p\\Q\\r\\F\\"},
      {"MSH|^~\\|", "a\\T\\b", "a&b"},
      {"MSH|^~|", "a\\S\\b", "a^b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    HL7Scanner scanner;
    ASSERT_TRUE(scanner.setInput(std::string(row.header) + "A\r"));
    EXPECT_EQ(scanner.decode(row.value), row.decoded);
  }
}

// A plain value is written as it stands: no escape sequence in it, no byte XML writes otherwise.
TEST(HL7Scanner, TellsWhetherAValueIsPlain) {
  struct Row {
    std::string value;
    bool plain;
  } rows[] = {
      {"abc", true},
      {"", true},
      {"a b.1-2", true},
      {"a&b", false},
      {"x<y", false},
      {"x>y", false},
      {"it's", false},
      {"\"q\"", false},
      {"a\\T\\b", false},
      {"1\\F", false},
      {std::string("a\x01b"), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    HL7Scanner scanner;
    ASSERT_TRUE(scanner.setInput("MSH|^~\\#|" + row.value + "^z|"));  // & is no delimiter here
    std::string_view value;
    for (int i = 0; i < 3; ++i) scanner.nextValue(value);  // MSH, MSH-1, MSH-2
    ASSERT_EQ(scanner.nextValue(value), kComponentSeparator);
    EXPECT_EQ(scanner.lastValuePlain(), row.plain);
    ASSERT_EQ(scanner.nextValue(value), kFieldSeparator);
    EXPECT_TRUE(scanner.lastValuePlain());
  }
}

TEST(HL7Scanner, WithoutEscapeCharacterValuesStayAsWritten) {
  HL7Scanner scanner;
  ASSERT_TRUE(scanner.setInput(std::string("MSH|^~\0&|A\r", 11)));
  EXPECT_EQ(scanner.decode("a\\T\\b"), "a\\T\\b");
}

}  // namespace
}  // namespace hl7
