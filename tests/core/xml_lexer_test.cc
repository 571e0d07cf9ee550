// The byte rules of the XML readers: classes under both readings, UTF-8 steps and writing, the
// named entities and the DOM library's reading of character references; the strict tokens.
#include "core/xml_lexer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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

// The tokens of a document, read the way a tree reads it: the prolog up to the first start tag,
// then content and tags, each token as a letter and its value where it has one.
std::string Tokens(std::string_view xml) {
  XmlLexer lexer(xml);
  if (!lexer.Start()) return lexer.error();
  std::string out;
  std::vector<std::string_view> open;
  for (;;) {
    const XmlToken token = open.empty() ? lexer.Prolog() : lexer.Content(open.back());
    std::string_view name;
    switch (token) {
      case XmlToken::kStartTag:
        out += "S" + std::string(lexer.value());
        name = lexer.value();
        for (XmlToken in = lexer.InTag();; in = lexer.InTag()) {
          if (in == XmlToken::kAttribute) {
            out += " " + std::string(lexer.value()) + "=" + std::string(lexer.attributeValue());
          } else if (in == XmlToken::kTagEnd) {
            open.push_back(name);
            break;
          } else if (in == XmlToken::kEmptyTagEnd) {
            out += "/";
            break;
          } else {
            return out + " " + lexer.error();
          }
        }
        break;
      case XmlToken::kEndTag:
        out += "E";
        open.pop_back();
        break;
      case XmlToken::kText:
        out += "T" + std::string(lexer.value());
        break;
      case XmlToken::kReference:
        out += "R" + std::string(lexer.value());
        break;
      case XmlToken::kCData:
        out += "D" + std::string(lexer.value());
        break;
      case XmlToken::kComment:
        out += "C";
        break;
      case XmlToken::kInstruction:
        out += "P";
        break;
      case XmlToken::kOther:
        return out + "O@" + std::to_string(lexer.at());
      case XmlToken::kEnd:
        return out + ".";
      case XmlToken::kError:
      case XmlToken::kUncertain:
      case XmlToken::kAttribute:
      case XmlToken::kTagEnd:
      case XmlToken::kEmptyTagEnd:
        return out + " " + lexer.error();
    }
    out += ",";
  }
}

TEST(XmlLexer, ReadsTheStrictTokens) {
  struct Row {
    const char* xml;
    const char* tokens;
  } rows[] = {
      {"\xef\xbb\xbf<?xml version=\"1.0\"?> <!--c--><R a='1' b = \"x\"/> ", "P,C,SR a=1 b=x/,."},
      {"<v2:R>a&lt;b&#x41;<![CDATA[<&>]]><?p?><S/></v2:R >", "Sv2:R,Ta,R<,Tb,RA,D<&>,P,SS/,E,."},
      {"<?xml version='1.0' encoding='ISO-8859-1'?><R>&#252;</R>", "P,SR,R\xfc,E,."},
      {"<R>&#252;</R>x", "SR,R\xc3\xbc,E,O@13"},
      {"<R></S>", "SR, line 1, column 4: </S> where </R> belongs"},
      {"<R><!DOCTYPE x></R>", "SR, line 1, column 4: a markup declaration inside an element"},
      {"<!DOCTYPE R><R/>", " line 1, column 1: a document type declaration is not read"},
      {"<R>\n &bogus;</R>", "SR,T\n , line 2, column 2: unknown entity &bogus;"},
      {"<R a=\"<\"/>", "SR line 1, column 6: \"<\" inside an attribute value"},
      {"<R a='1'b='2'/>", "SR a=1 line 1, column 9: \">\" or an attribute expected in <R>"},
      {"<R>\n<1/>", "SR,T\n, line 2, column 2: an element name must follow \"<\""},
      {"<R><![CDATA[x", "SR, line 1, column 13: a CDATA section without its end"},
      {"<R>", "SR,."},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Tokens(row.xml), row.tokens) << row.xml;
  }
  EXPECT_EQ(Tokens(std::string_view("<R>\0</R>", 8)), "line 1, column 4: a NUL byte");
}

// A letter for each token the depth walk meets besides tags.
char LibraryLetter(XmlToken token) {
  switch (token) {
    case XmlToken::kEndTag:
      return 'E';
    case XmlToken::kText:
      return 'T';
    case XmlToken::kComment:
      return 'C';
    case XmlToken::kInstruction:
      return 'P';
    case XmlToken::kError:
      return '!';
    case XmlToken::kUncertain:
      return '~';
    default:
      return '?';
  }
}

// The library lexer's tokens of a document as the depth walk takes them, up to where it stops.
std::string LibraryTokens(const char* text) {
  LibraryXmlLexer lexer(text);
  std::string out;
  std::vector<std::string_view> open;
  for (;;) {
    lexer.SkipSpace();
    const char* p = lexer.position();
    if (*p == '\0' || (open.empty() && *p != '<')) return out + ".";
    XmlToken token;
    if (open.empty() || (*p == '<' && p[1] != '/')) {
      token = lexer.Node(!open.empty());
    } else if (*p == '<') {
      token = lexer.EndTag(open.back());
    } else {
      token = lexer.Text();
    }
    if (token == XmlToken::kStartTag) {
      out += "S" + std::string(lexer.value());
      const std::string_view name = lexer.value();
      do {
        token = lexer.InTag();
        if (token == XmlToken::kAttribute) out += "a";
      } while (token == XmlToken::kAttribute);
      if (token == XmlToken::kTagEnd) open.push_back(name);
      if (token == XmlToken::kEmptyTagEnd) out += "/";
    }
    if (token == XmlToken::kEndTag) open.pop_back();
    if (token == XmlToken::kError || token == XmlToken::kUncertain) {
      return out + LibraryLetter(token);
    }
    if (token != XmlToken::kStartTag && token != XmlToken::kTagEnd &&
        token != XmlToken::kEmptyTagEnd) {
      out += LibraryLetter(token);
    }
    out += ",";
  }
}

TEST(XmlLexer, ReadsTheLibrarysTokensWhereTheyAreCertain) {
  struct Row {
    const char* text;
    const char* tokens;
  } rows[] = {
      {"<?xml version='1.0'?><!--c--><R a=1 b='x'><S/>t&amp;<![CDATA[<]]></R >",
       "P,C,SRaa,SS/,T,C,E,."},
      {"<R></Rx>", "SR,!"},  // the library stops at an end tag of another name
      {"<R><S></R>", "SR,SS,!"},
      {"<R>&#x4G;</R>", "SR,!"},  // a bad character reference stops it
      {"<R a=\xe9>", "SR~"},      // a byte from 127 up in markup: the locale's
      {"<?XML version='1.0'?><R/>", "~"},
      {"<?xml encoding='&amp;'?><R/>", "~"},
      {"<?xml version='1.0'?><R>\xc3x</R>", "P,SR,~"},  // a UTF-8 sequence cut short
      {"<?xml encoding='ISO-8859-1'?><R>\xc3x</R>", "P,SR,T,E,."},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(LibraryTokens(row.text), row.tokens) << row.text;
  }
}

// The locale lexer's tokens of a document as the compact tree's walk takes them, each text
// decoded, up to where it stops; "~" after them where the certain reading may differ.
std::string LocaleTokens(const char* text, bool condensed) {
  LocaleXmlLexer lexer(text, std::strlen(text), condensed);
  std::string out;
  std::vector<std::string_view> open;
  for (;;) {
    XmlToken token = open.empty() ? lexer.Prolog() : lexer.Content(open.back());
    if (token == XmlToken::kEnd) break;
    if (token == XmlToken::kText) {
      std::string decoded;
      const bool read = lexer.Text(&decoded);
      out += lexer.blank() ? "B" : "T[" + decoded + "]";
      token = read ? XmlToken::kText : XmlToken::kError;
    } else if (token == XmlToken::kCData) {
      out += "D[" + std::string(lexer.value()) + "]";
    } else if (token == XmlToken::kStartTag) {
      out += "S" + std::string(lexer.value());
      const std::string_view name = lexer.value();
      do {
        token = lexer.InTag();
        if (token == XmlToken::kAttribute) out += "a";
      } while (token == XmlToken::kAttribute);
      if (token == XmlToken::kTagEnd) open.push_back(name);
      if (token == XmlToken::kEmptyTagEnd) out += "/";
    } else if (token == XmlToken::kEndTag) {
      open.pop_back();
    }
    if (token == XmlToken::kError) {
      out += "!";
      break;
    }
    if (token == XmlToken::kEndTag || token == XmlToken::kComment ||
        token == XmlToken::kInstruction) {
      out += LibraryLetter(token);
    }
    out += ",";
  }
  return lexer.CertainMayDiffer() ? out + "~" : out;
}

TEST(XmlLexer, ReadsTheLibrarysTokensAsInThisProcess) {
  struct Row {
    const char* text;
    bool condensed;
    const char* tokens;
  } rows[] = {
      {"<?xml version='1.0'?><R a=1><S> x \n y </S>&lt;&#65;&bogus;</R>", true,
       "P,SRa,SS,T[x y],E,T[<Abogus;],E,"},  // another "&" is dropped
      {"<R> x  y </R>", false, "SR,T[ x  y ],E,"},
      {"<R>&#32;</R>", true, "SR,B,E,"},  // a reference alone may leave the text blank
      {"<R> & </R>", true, "SR,B,E,"},    // and so may a dropped "&"
      {"<R><![CDATA[ <x> ]]></R>", true, "SR,D[ <x> ],E,"},
      {"<R><![CDATA[x]]>", true, "SR,D[x],!"},  // a CDATA section that ends the text stops it
      {"<R><!-- c </R>", true, "SR,C,!"},       // a comment without its end runs to the end
      {"<R>a&#x4G;</R>", true, "SR,T[a]!"},     // a bad reference stops it, the text read kept
      {"<R></Rx>", true, "SR,!"},
      {"<R a='1' a='2'/>", true, "SRaa!~"},  // a duplicate attribute: the certain reading goes on
      {"<?XML version='1.0'?><R/>", true, "P,SR/,~"},
      {"<?xml encoding='UTF&#45;8'?><R/>", true, "P,SR/,~"},
      {"<R>\xc3\xa9</R>", true, "SR,T[\xc3\xa9],E,"},  // read alike by both readings
      {"<R\xc3\xa9/>", true, "SR\xc3\xa9/,~"},         // a byte from 127 up in markup
      {"<?xml version='1.0'?><R>\xc3x</R>", true, "P,SR,T[\xc3x],E,~"},  // a cut UTF-8 sequence
  };
  for (const Row& row : rows) {
    EXPECT_EQ(LocaleTokens(row.text, row.condensed), row.tokens) << row.text;
  }
}

}  // namespace
}  // namespace hl7xml
