// The strict reading of received XML: elements in document order, their texts exactly as written.
#include "hl7/strict_xml_tree.h"

#include <gtest/gtest.h>

#include <string>

namespace hl7 {
namespace {

// Each element as name"text", or as name[children] with a "!" after the name when it holds text
// besides them that is not white space.
std::string Shape(const StrictXmlTree& tree, std::uint32_t index) {
  const std::string name(tree.name(index));
  std::uint32_t child = tree.firstChild(index);
  // A childless element ends the recursion and always shows its quotes, so an empty one reads R""
  // and can't be taken for one with children.
  if (child == StrictXmlTree::kNone) return name + "\"" + std::string(tree.text(index)) + "\"";
  // Text beside children is only flagged, never shown: a reference to A after S gives R![S""],
  // while one to a space leaves R[S""].
  std::string shape = name + (tree.holdsText(index) ? "![" : "[");
  for (; child != StrictXmlTree::kNone; child = tree.nextSibling(child)) {
    shape += Shape(tree, child) + " ";
  }
  // Each child leaves a trailing space, and at least one child was written, so this replaces the
  // last space: R[S"1" followed by a space becomes R[S"1"].
  shape.back() = ']';
  return shape;
}

TEST(StrictXmlTree, KeepsEveryTextAsWritten) {
  struct Row {
    const char* xml;
    const char* shape;
  } rows[] = {
      {"<R/>", "R\"\""},
      {"\xef\xbb\xbf<?xml version=\"1.0\"?>\n<!-- c -->\n<R a='1' b=\"2\" >x</R >\n<!-- c -->",
       "R\"x\""},
      {"<R>  a  <!-- c -->b<?p?>&lt;&#65;&#x42;<![CDATA[<&>]]>\t</R>", "R\"  a  b<AB<&>\t\""},
      {"<v2:R xmlns:v2=\"u\"><v2:S><S.1/><S.2>t</S.2></v2:S><T/></v2:R>",
       "v2:R[v2:S[S.1\"\" S.2\"t\"] T\"\"]"},
      {"<R>\n  <S>1</S>\n</R>", "R[S\"1\"]"},
      {"<R> <S/>&#32;&#x9;<![CDATA[\r\n]]></R>", "R[S\"\"]"},
      {"<R><S/>&#x41;</R>", "R![S\"\"]"},
      // Bytes stay as they are; references below 256 are single bytes in an ISO-8859-1 document.
      {"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><R>\xfc&#252;&#x100;</R>",
       "R\"\xfc\xfc\xc4\x80\""},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><R>\xfc&#252;</R>", "R\"\xfc\xc3\xbc\""},
      {"<R>\xfc&#252;</R>", "R\"\xfc\xc3\xbc\""},
      {"<R>a&amp;b<S>x&lt;y</S><T>p<!--c-->q</T><U><![CDATA[c]]>d</U>z</R>",
       "R![S\"x<y\" T\"pq\" U\"cd\"]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.xml);
    StrictXmlTree tree;
    ASSERT_TRUE(tree.read(row.xml)) << tree.error();
    EXPECT_EQ(Shape(tree, tree.root()), row.shape);
    EXPECT_EQ(tree.error(), "");
  }
}

// Among the character references, one has no digits and x110000 is one past the last Unicode code
// point, x10FFFF.
TEST(StrictXmlTree, RefusesWhatIsNotWellFormed) {
  const char* rows[] = {
      "",
      "  ",
      "x<R/>",
      "<R>",
      "<R></S>",
      "<R/><S/>",
      "<R/>x",
      "<R a=1/>",
      "<R a=\"1/>",
      "<1/>",
      "<R><!DOCTYPE x></R>",
      "<R>&amp</R>",
      "<R>&#;</R>",
      "<R>&#x110000;</R>",
      "<R><!-- </R>",
      "<R><![CDATA[</R>",
      "<?xml",
      "<R></R",
  };
  for (const char* xml : rows) {
    SCOPED_TRACE(xml);
    StrictXmlTree tree;
    EXPECT_FALSE(tree.read(xml));
    // Only the presence of a reason is checked, not its wording.
    EXPECT_NE(tree.error(), "");
  }
}

}  // namespace
}  // namespace hl7
