// The byte rules of the XML readers: classes under both readings, UTF-8 steps and writing, the
// named entities and the DOM library's reading of character references.
#include "core/xml_lexer.h"

#include <gtest/gtest.h>

#include <string>

namespace hl7xml {
namespace {

TEST(XmlLexer, ClassesBytesByReading) {
  struct Row {
    unsigned char byte;
    std::uint8_t library;
    std::uint8_t strict;
  };
  constexpr std::uint8_t kName = kXmlNameStart | kXmlNameChar;
  const Row rows[] = {
      {' ', kXmlSpace, kXmlSpace},
      {'\n', kXmlSpace, kXmlSpace},
      {'\v', kXmlSpace, 0},  // tab to CR are white space to the library only
      {'\f', kXmlSpace, 0},
      {'a', kName, kName},
      {'_', kName, kName},
      {':', kXmlNameChar, kName},  // starts a name in XML, not to the library
      {'7', kXmlNameChar, kXmlNameChar},
      {'-', kXmlNameChar, kXmlNameChar},
      {0x7f, kName, 0},  // a letter to the library
      {0x80, kName | kXmlHigh, kName | kXmlHigh},
      {0xff, kName | kXmlHigh, kName | kXmlHigh},
      {'<', kXmlMarkup, kXmlMarkup},
      {'&', kXmlMarkup, kXmlMarkup},
      {'\0', kXmlMarkup, 0},  // the end of a NUL-terminated text
      {'"', kXmlQuote, kXmlQuote},
      {'>', 0, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(kLibraryBytes[row.byte], row.library) << int{row.byte};
    EXPECT_EQ(kStrictBytes[row.byte], row.strict) << int{row.byte};
  }
}

TEST(XmlLexer, StepsAndWritesUtf8AsTheLibraryDoes) {
  EXPECT_EQ(Utf8StepLength(0x41), 1);
  EXPECT_EQ(Utf8StepLength(0xc1), 1);  // no lead byte of a shortest form
  EXPECT_EQ(Utf8StepLength(0xc2), 2);
  EXPECT_EQ(Utf8StepLength(0xef), 3);
  EXPECT_EQ(Utf8StepLength(0xf4), 4);
  EXPECT_EQ(Utf8StepLength(0xf5), 1);
  EXPECT_TRUE(IsLibraryUtf8Space("\xef\xbb\xbf"));
  EXPECT_TRUE(IsLibraryUtf8Space("\xef\xbf\xbe"));
  EXPECT_FALSE(IsLibraryUtf8Space("\xef\xbf\xbd"));
  struct Row {
    unsigned long code;
    std::string bytes;
  };
  const Row rows[] = {{0x41, "A"},
                      {0xe9, "\xc3\xa9"},
                      {0x20ac, "\xe2\x82\xac"},
                      {0x10ffff, "\xf4\x8f\xbf\xbf"},
                      {0x1fffff, "\xf7\xbf\xbf\xbf"},
                      {0x200000, ""}};
  for (const Row& row : rows) {
    char out[4];
    EXPECT_EQ(std::string(out, EncodeUtf8(row.code, out)), row.bytes) << row.code;
  }
}

TEST(XmlLexer, FindsTheNamedEntitiesWhole) {
  ASSERT_NE(LibraryNamedEntityAt("&amp;x"), nullptr);
  EXPECT_EQ(LibraryNamedEntityAt("&amp;x")->character, '&');
  EXPECT_EQ(LibraryNamedEntityAt("&apos;")->character, '\'');
  EXPECT_EQ(LibraryNamedEntityAt("&amp"), nullptr);
  EXPECT_EQ(LibraryNamedEntityAt("&ampx;"), nullptr);
  EXPECT_EQ(LibraryNamedEntityAt("&nbsp;"), nullptr);
}

TEST(XmlLexer, ReadsCharacterReferencesBackFromTheNextSemicolon) {
  struct Row {
    const char* text;
    long end;  // the offset after the reference, -1 where the library stops
    unsigned long code;
  };
  const Row rows[] = {
      {"&#65;", 5, 65},
      {"&#x41;", 6, 0x41},
      {"&#xaF;", 6, 0xaf},
      {"&#;", 3, 0},                       // no digits: nothing read back
      {"&#x1x2;", 7, 2},                   // back to the nearest "x"
      {"&#6a;", -1, 0},                    // not a digit of its base
      {"&#65", -1, 0},                     // no ";"
      {"&#x", -1, 0},                      // the text ends
      {"&#10000000000;", 14, 1410065408},  // its 32-bit multiplier wraps: 10^10 mod 2^32
  };
  for (const Row& row : rows) {
    unsigned long code = 0;
    const char* end = LibraryCharacterReference(row.text, code);
    EXPECT_EQ(end == nullptr ? -1 : end - row.text, row.end) << row.text;
    if (end != nullptr) {
      EXPECT_EQ(code, row.code) << row.text;
    }
  }
}

TEST(XmlLexer, TellsTheNodeAMarkupStartsAndItsEnd) {
  struct Row {
    const char* text;
    XmlNodeKind kind;
    long end;  // the offset after the node, -1 where its end text is missing
  };
  const Row rows[] = {
      {"<!-- a -->b", XmlNodeKind::kComment, 10},
      {"<!--->", XmlNodeKind::kComment, -1},  // the "--" that opens it closes nothing
      {"<!---->", XmlNodeKind::kComment, 7},
      {"<![CDATA[a<b]]>c", XmlNodeKind::kCData, 15},
      {"<![CDATA[a]]", XmlNodeKind::kCData, -1},
      {"<![cdata[a]]>", XmlNodeKind::kUnknown, 13},  // case counts
      {"<!DOCTYPE x>y", XmlNodeKind::kUnknown, 12},
      {"<1a>", XmlNodeKind::kUnknown, 4},
      {"<:a>", XmlNodeKind::kUnknown, 4},  // ":" starts no name here
      {"< a>", XmlNodeKind::kUnknown, 4},
      {"<!", XmlNodeKind::kUnknown, -1},
      {"<a>", XmlNodeKind::kElement, -1},
      {"<_a>", XmlNodeKind::kElement, -1},
      {"<\x7f>", XmlNodeKind::kElement, -1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(LibraryNodeAt(row.text), row.kind) << row.text;
    const char* end = LibraryNodeEnd(row.text, row.kind);
    EXPECT_EQ(end == nullptr ? -1 : end - row.text, row.end) << row.text;
  }
}

TEST(XmlLexer, EndsANameWhereTheLibraryDoes) {
  struct Row {
    const char* text;
    long length;
  };
  const Row rows[] = {{"OBX.5>", 5}, {"a:b-c_1 x", 7}, {"\xc3\xa9t\xe9=", 4}, {"=a", 0}, {"", 0}};
  for (const Row& row : rows) {
    EXPECT_EQ(LibraryNameEnd(row.text) - row.text, row.length) << row.text;
  }
}

}  // namespace
}  // namespace hl7xml
