// The nesting bound of received XML: exact on plain documents, never below what the DOM library
// builds, and refusal of documents nested too deep.
#include "core/xml_parse.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using hl7xml::kMaxReceivedDepth;

// The bound with room for the deepest document of these tests.
std::size_t Depth(const char* text) { return hl7xml::ReceivedDepth(text, 5000); }

std::size_t TreeDepth(const TiXmlNode& node) {
  std::size_t deepest = 0;
  for (const TiXmlNode* child = node.FirstChild(); child; child = child->NextSibling()) {
    deepest = std::max(deepest, TreeDepth(*child));
  }
  return deepest + (node.ToElement() ? 1 : 0);
}

std::string Nested(std::size_t levels, const std::string& open, const std::string& close) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += open;
  text += "x";
  for (std::size_t i = 0; i < levels; ++i) text += close;
  return text;
}

struct DepthRow {
  const char* trace;
  std::string text;
  std::size_t depth;
};

TEST(ReceivedDepth, FollowsTheLibrarysReading) {
  const std::vector<DepthRow> rows = {
      {"empty", "", 0},
      {"text only", "no markup", 0},
      {"one element", "<a>x</a>", 1},
      {"empty element", "<a/>", 1},
      {"siblings", "<r><a/><b>t</b><c /></r>", 2},
      {"message",
       "\x0b<ORU_R01><MSH><MSH.9><CM_MSG_TYPE.1>ORU</CM_MSG_TYPE.1></MSH.9></MSH>"
       "</ORU_R01>\r\x1c\r",
       4},
      {"attributes", "<r xmlns=\"urn:hl7-org:v2xml\" a='1' b = \"2\"><s/></r>", 2},
      {"markup in a quoted value", "<a v=\"<b><c>\"><d/></a>", 2},
      {"end tags in a quoted value", "<a v='</a></a>'><b><c/></b></a>", 3},
      {"declaration and comment", "<?xml version=\"1.0\"?><!-- <a><b> --><r><s/></r>", 2},
      {"end tags in a comment", "<r><!-- </r></r> --><a><b/></a></r>", 3},
      {"end tags in CDATA", "<r><![CDATA[</r></r>]]><a><b/></a></r>", 3},
      {"end tags in an unknown node", "<r><!D </r<a>><a><b/></a></r>", 3},
      {"end tag run over by a reference", "<r>&#x</r>x1;<a><b/></a></r>", 3},
      {"mismatched end tag stops", "<a><b></a><c><d><e/></d></c>", 2},
      {"unclosed elements", "<a><b><c>", 3},
      {"deep", Nested(1000, "<a>", "</a>"), 1000},
      {"deep by white space in tags", Nested(10, "<a\t>", "</a \n>"), 10},
  };
  for (const DepthRow& row : rows) {
    SCOPED_TRACE(row.trace);
    EXPECT_EQ(Depth(row.text.c_str()), row.depth);
  }
}

// In UTF-8 (a declaration without another encoding) a lead byte takes the bytes after it, so
// an end tag right behind one is not an end tag; in a legacy encoding it is.
TEST(ReceivedDepth, ReadsCharactersAsTheDeclaredEncodingDoes) {
  const std::string body = "<r><a>\xc3\xa9</a><b>\xe9</b></r>";
  EXPECT_EQ(Depth(("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + body).c_str()), 2u);
  EXPECT_EQ(Depth(body.c_str()), 2u);
  // Where UTF-8 would read past an ASCII byte, the walk gives up and counts every element.
  EXPECT_EQ(Depth(("<?xml version=\"1.0\"?>" + body).c_str()), 3u);
  EXPECT_EQ(Depth(("\xef\xbb\xbf" + body).c_str()), 3u);
}

TEST(ReceivedDepth, NeverNull) { EXPECT_EQ(Depth(nullptr), 0u); }

// The walk recurses like the library: past its limit it stops and says "deeper".
TEST(ReceivedDepth, StopsPastItsLimit) {
  const std::string deep = Nested(200000, "<a>", "</a>");
  EXPECT_EQ(hl7xml::ReceivedDepth(deep.c_str(), 10), 11u);
}

// Random documents from fragments that stress every context the walk tells apart: the bound is
// never below the depth of the tree that the library builds.
TEST(ReceivedDepth, NeverBelowTheLibrarysTree) {
  const std::vector<std::string> fragments = {"<a>",
                                              "</a>",
                                              "<b>",
                                              "</b>",
                                              "<a/>",
                                              "<a x='",
                                              "<b y=\"",
                                              "'>",
                                              "\">",
                                              "=",
                                              "/>",
                                              ">",
                                              "<",
                                              "</",
                                              "<!--",
                                              "-->",
                                              "<![CDATA[",
                                              "]]>",
                                              "<!D",
                                              "<?xml version='1.0'?>",
                                              "<?xml encoding=\"ISO-8859-1\"?>",
                                              "<?xml ",
                                              "?>",
                                              "&#x",
                                              "&#",
                                              "x",
                                              "#",
                                              ";",
                                              "1",
                                              "&amp;",
                                              " ",
                                              "\n",
                                              "\xc3",
                                              "\xa9",
                                              "\xe9",
                                              "\xef\xbb\xbf",
                                              "\xa0",
                                              "t",
                                              "_",
                                              ".",
                                              "\"",
                                              "'"};
  std::mt19937 random(20240101);
  std::uniform_int_distribution<std::size_t> pick(0, fragments.size() - 1);
  std::uniform_int_distribution<int> length(1, 60);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += fragments[pick(random)];
    TiXmlDocument document;
    document.Parse(text.c_str());
    const std::size_t built = TreeDepth(document);
    const std::size_t bound = Depth(text.c_str());
    if (bound < built) {
      ADD_FAILURE() << "bound " << bound << " below the tree's " << built << " for: " << text;
      return;
    }
  }
}

TEST(ParseReceived, RefusesDocumentsNestedTooDeep) {
  const std::string fits = Nested(kMaxReceivedDepth, "<a>", "</a>");
  TiXmlDocument shallow;
  hl7xml::ParseReceived(fits.c_str(), shallow);
  EXPECT_EQ(TreeDepth(shallow), kMaxReceivedDepth);
  for (std::size_t levels : {kMaxReceivedDepth + 1, std::size_t{5000}, std::size_t{200000}}) {
    SCOPED_TRACE(levels);
    const std::string deep = Nested(levels, "<a>", "</a>");
    TiXmlDocument document;
    hl7xml::ParseReceived(deep.c_str(), document);
    EXPECT_EQ(document.FirstChild(), nullptr);
  }
}

// Read as UTF-8, a text that stops inside a sequence would be read past its end.
TEST(ParseReceived, RefusesTextEndingInsideAUtf8Sequence) {
  struct Row {
    std::string text;
    bool parsed;
  } rows[] = {
      {"<?xml version=\"1.0\"?><a>\xe0", false},
      {"<?xml version=\"1.0\"?><a>\xf0\x90\x80", false},
      {"<?xml version=\"1.0\"?><a>\xc3", false},
      {"<?xml version=\"1.0\"?><a>\xc3\xa9", true},
      {"<a>\xe9</a>", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // Exactly the text and its NUL, so that a read past the end is caught.
    const std::unique_ptr<char[]> exact(new char[row.text.size() + 1]);
    std::memcpy(exact.get(), row.text.c_str(), row.text.size() + 1);
    TiXmlDocument document;
    hl7xml::ParseReceived(exact.get(), document);
    EXPECT_EQ(document.FirstChildElement() != nullptr, row.parsed);
  }
}

// Received XML is at most 16 MiB: a longer text is not parsed at all.
TEST(ParseReceived, RefusesTextLongerThanTheBound) {
  for (const std::size_t size : {hl7xml::kMaxReceivedSize, hl7xml::kMaxReceivedSize + 1}) {
    SCOPED_TRACE(size);
    std::string text = "<a>";
    text.resize(size - 4, 'x');
    text += "</a>";
    TiXmlDocument document;
    hl7xml::ParseReceived(text.c_str(), document);
    EXPECT_EQ(document.FirstChildElement() != nullptr, size <= hl7xml::kMaxReceivedSize);
  }
}

TEST(ParseReceived, NullTextGivesAnEmptyDocument) {
  TiXmlDocument document;
  hl7xml::ParseReceived(nullptr, document);
  EXPECT_EQ(document.FirstChild(), nullptr);
}

}  // namespace
