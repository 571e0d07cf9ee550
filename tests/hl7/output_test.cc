// Escaping and writing of the converter's XML sinks.
#include "hl7/output.h"

#include <gtest/gtest.h>

namespace hl7 {
namespace {

TEST(XmlOutput, EscapesElementText) {
  struct Row {
    const char* text;
    const char* escaped;
  } rows[] = {
      {"^~\\&", "^~\\&amp;"},
      {"\"x\"<y>", "&quot;x&quot;&lt;y&gt;"},
      {"it's", "it&apos;s"},
      {"&amp;", "&amp;amp;"},
      {"A&#x41;", "A&amp;#x41;"},  // a character reference in a value stays text
      {"\xe4\r", "\xe4&#13;"},     // a parser keeps a referenced CR, not a raw one
      {"", ""},
      // XML has no form for these: they travel as HL7 hex escapes.
      {"a\x1a\x01"
       "b",
       "a\\X1A\\\\X01\\b"},
      {"\t\n\x7f", "\\X09\\\n\x7f"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(escapeElementText(row.text), row.escaped);
  }
}

// Text outside the quotes stays as it is. Either quote character opens a value and only the same
// one closes it, so the double quote inside a='x"y' is data and becomes &quot;. A value that is
// not closed loses its text but keeps its opening quote.
TEST(XmlOutput, EscapesQuotedAttributeValuesOnly) {
  struct Row {
    const char* attributes;
    const char* escaped;
  } rows[] = {
      {"a=\"x<y\"", "a=\"x&lt;y\""},
      {"xmlns=\"urn:hl7-org:v2xml\"", "xmlns=\"urn:hl7-org:v2xml\""},
      {"a='x\"y' b=\"it's\"", "a='x&quot;y' b=\"it&apos;s\""},
      {"<a>=\"&\"", "<a>=\"&amp;\""},
      {"a=\"1\" b=\"open", "a=\"1\" b=\""},
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.attributes);
    EXPECT_EQ(escapeAttributeText(row.attributes), row.escaped);
  }
}

// The attribute text is written only when it starts with xmlns, and then as a whole, further
// attributes included and escaped. A leading blank is enough to have it dropped.
TEST(XmlOstreamOutput, WritesOnlyTheNamespaceDeclaration) {
  struct Row {
    const char* name;
    const char* attributes;
    const char* written;
  } rows[] = {
      {"MSH", "", "<MSH>"},
      {"ORU_R01", "xmlns=\"urn:hl7-org:v2xml\"", "<ORU_R01 xmlns=\"urn:hl7-org:v2xml\">"},
      {"PID", "a=\"1\"", "<PID>"},
      {"X", "xmlns=\"urn:hl7-org:v2xml\" b=\"<\"", "<X xmlns=\"urn:hl7-org:v2xml\" b=\"&lt;\">"},
      {"X", " xmlns=\"urn:hl7-org:v2xml\"", "<X>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.written);
    XmlOstreamOutput output("");
    output.startElement(row.name, row.attributes, 1);
    EXPECT_STREQ(output.text(), row.written);
  }
}

TEST(XmlOstreamOutput, AppendsEscapedTextAndEndTagsToItsInitialText) {
  XmlOstreamOutput output("kept");
  output.startElement("MSH.2", "", 3);
  output.characters("^~\\&");
  output.characters("");
  // The end tag takes no attributes, even when some are passed.
  output.endElement("MSH.2", "xmlns=\"urn:hl7-org:v2xml\"", 3);
  EXPECT_STREQ(output.text(), "kept<MSH.2>^~\\&amp;</MSH.2>");
}

// Short texts are copied in pieces that overlap: every size from none to past the longest piece.
TEST(GrowingText, CopiesTextsOfEverySize) {
  const std::string source = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (std::size_t size = 0; size <= source.size(); ++size) {
    SCOPED_TRACE(size);
    // Two characters longer than the source: one dot stands before the write position and, even
    // after all 36 characters, one behind it, so a copy that strays past either end overwrites a
    // dot.
    std::string target(source.size() + 2, '.');
    const char* end = copyText(&target[1], std::string_view(source).substr(0, size));
    EXPECT_EQ(end, &target[1] + size);
    EXPECT_EQ(target, "." + source.substr(0, size) + std::string(source.size() - size + 1, '.'));
  }
}

// The text grows in steps ahead of what is written; what is written stays, and ends in a NUL.
TEST(GrowingText, KeepsWhatIsWrittenAsItGrows) {
  GrowingText text;
  // All six characters are kept, so the 3 does not limit the text.
  text.assign("start:", 3);
  std::string expected = "start:";
  // The pieces add 13890 characters: 10 of two, 90 of three, 900 of four and 2000 of five.
  for (int i = 0; i < 3000; ++i) {
    const std::string piece = std::to_string(i) + ",";
    text.put(piece);
    expected += piece;
  }
  EXPECT_EQ(std::string(text.data(), text.size()), expected);
  EXPECT_STREQ(text.c_str(), expected.c_str());
  EXPECT_EQ(text.release(), expected);
  EXPECT_TRUE(text.empty());
}

TEST(XmlStringOutput, HandsTheDocumentToItsTargetOnFinish) {
  std::string target = "before";
  XmlStringOutput output(target);
  EXPECT_EQ(output.sink(), nullptr);
  output.open();
  // Fatal on failure, because the next lines write through the pointer.
  ASSERT_NE(output.sink(), nullptr);
  output.sink()->startElement("A", "", 1);
  output.sink()->endElement("A", "", 1);
  EXPECT_EQ(target, "before");
  output.finish();
  EXPECT_EQ(target, "before<A></A>");
  EXPECT_EQ(output.sink(), nullptr);
  // A changed target shows that a second finish appends nothing.
  target = "later";
  output.finish();
  EXPECT_EQ(target, "later");
}

TEST(XmlStringOutput, CopiesNothingWhenDestroyedUnfinished) {
  std::string target = "before";
  {
    // The inner scope runs the destructor before the target is checked.
    XmlStringOutput output(target);
    output.open();
    output.sink()->characters("lost");
  }
  EXPECT_EQ(target, "before");
}

}  // namespace
}  // namespace hl7
