// The strict reading of received XML: elements in document order, their texts exactly as written.
#include "hl7/strict_xml_tree.h"

#include <gtest/gtest.h>

#include <string>

namespace hl7 {
namespace {

// Each element as name(text)[children], texts in quotes.
std::string Shape(const StrictXmlTree& tree, std::uint32_t index) {
  const StrictXmlTree::Element& element = tree.element(index);
  std::string shape = std::string(element.name) + "\"" + element.text + "\"";
  if (element.firstChild == StrictXmlTree::kNone) return shape;
  shape += "[";
  for (std::uint32_t child = element.firstChild; child != StrictXmlTree::kNone;
       child = tree.element(child).nextSibling) {
    shape += Shape(tree, child) + " ";
  }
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
       "v2:R\"\"[v2:S\"\"[S.1\"\" S.2\"t\"] T\"\"]"},
      {"<R>\n  <S>1</S>\n</R>", "R\"\n  \n\"[S\"1\"]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.xml);
    StrictXmlTree tree;
    ASSERT_TRUE(tree.read(row.xml)) << tree.error();
    EXPECT_EQ(Shape(tree, tree.root()), row.shape);
    EXPECT_EQ(tree.error(), "");
  }
}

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
    EXPECT_NE(tree.error(), "");
  }
}

}  // namespace
}  // namespace hl7
