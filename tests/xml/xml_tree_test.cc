// The one-line text writer gives the bytes that printing the tree gives, for any text.
#include "xml/xml_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using hl7xml::CompactText;
using hl7xml::CompactTextWriter;
using hl7xml::TreeWriter;
using hl7xml::WriteSegment;
using hl7xml::XmlValue;
using hl7xml::XmlWriter;

// The same segment written both ways: as text, and as a tree in a document that is printed.
void ExpectSameBytes(const std::vector<XmlValue>& values) {
  CompactTextWriter text;
  text.Open("ROOT");
  WriteSegment(text, "OBX", values);
  text.Close();

  TiXmlDocument document;
  TreeWriter tree(document);
  tree.Open("ROOT");
  WriteSegment(tree, "OBX", values);
  tree.Close();
  EXPECT_EQ(text.Written(), CompactText(document));
}

TEST(CompactTextWriter, WritesWhatThePrinterPrints) {
  const struct {
    const char* name;
    std::vector<XmlValue> values;
  } rows[] = {
      {"plain texts and paths",
       {{1, "", "1"}, {3, "CE.1", "GLU"}, {3, "CE.2", "Glucose"}, {5, "XPN.1/FN.1", "DOE"}}},
      {"empty texts, null or not", {{4, "", ""}, {5, "", "", true}, {6, "CE.1", ""}}},
      {"markup characters", {{2, "", "a&b<c>d\"e'f"}, {3, "CE.1", "^~\\&"}}},
      {"ampersands", {{2, "", "&amp;&"}, {4, "", "x&#"}, {5, "", "&#41;"}}},
      {"control and high bytes", {{2, "", std::string("a\x01\tb\x1f\x7f\xc3\xa9", 9)}}},
      {"values out of field order", {{7, "", "late"}, {2, "", "early"}, {7, "CE.1", "again"}}},
      {"no values", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ExpectSameBytes(row.values);
  }
}

// The printer would write "&#x41;" as it stands, which reads back as "A": the text writer writes
// "&amp;#x41;", a tree holds "\X26\#x41;".
TEST(CompactTextWriter, KeepsTheAmpersandOfACharacterReference) {
  const std::vector<XmlValue> values = {{2, "", "&#x41;"}, {3, "", "a&#x4<b"}};
  CompactTextWriter text;
  WriteSegment(text, "OBX", values);
  EXPECT_EQ(text.Written(), "<OBX><OBX.2>&amp;#x41;</OBX.2><OBX.3>a&amp;#x4&lt;b</OBX.3></OBX>");
  TiXmlDocument document;
  TreeWriter tree(document);
  WriteSegment(tree, "OBX", values);
  EXPECT_EQ(CompactText(document),
            "<OBX><OBX.2>\\X26\\#x41;</OBX.2><OBX.3>a\\X26\\#x4&lt;b</OBX.3></OBX>");
}

TEST(CompactTextWriter, ElementWithoutChildrenIsClosedInItsStartTag) {
  CompactTextWriter writer;
  writer.Open("ORU_R01");
  writer.Close();
  EXPECT_EQ(writer.Written(), "<ORU_R01 />");
}

}  // namespace
