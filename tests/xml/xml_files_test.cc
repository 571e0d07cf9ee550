// The output of readXML and PrintXML and the file of writeXML, files kept in the test's folder.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "HL7XML.h"
#include "support/scratch_directory.h"
#include "xml/xml_test_support.h"

namespace {

namespace fs = std::filesystem;

// A file of the test's working folder, written with exactly these bytes.
std::string WrittenFile(const std::string& name, const std::string& bytes) {
  return hl7xml_test::WrittenFile(fs::current_path(), name, bytes);
}

// Read as text: the file is saved as text, so its lines end as the system's lines do.
std::string FileText(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// One call's return value together with what it wrote to standard output, so a test can check that
// the two agree.
struct Printed {
  bool result;
  std::string output;
};

// The path comes by value because readXML takes a non-const char pointer: &path[0] points into
// this private copy, which is writable and ends in a NUL.
Printed ReadXml(std::string path) {
  CHL7XML api;
  // Capturing has to start before the call and end after it. GoogleTest allows one stdout capture
  // at a time, so each start here is paired with the GetCapturedStdout below.
  testing::internal::CaptureStdout();
  const bool result = api.readXML(&path[0]);
  return {result, testing::internal::GetCapturedStdout()};
}

Printed PrintXml(std::string path) {
  CHL7XML api;
  testing::internal::CaptureStdout();
  const bool result = api.PrintXML(&path[0]);
  return {result, testing::internal::GetCapturedStdout()};
}

TEST(ReadXml, PrintsTheTreeThenEverySegmentAsOneJoinedLine) {
  const Printed printed =
      ReadXml(WrittenFile("two_fields.xml", "<R><S><F1>a</F1><F2><C>b</C></F2></S></R>"));
  EXPECT_TRUE(printed.result);
  // The number in brackets is the depth, R being 1, and from depth 3 on each level adds a tab. F2
  // holds an element, so its line shows that child's name, C, while the joined line takes the text
  // b from below it.
  EXPECT_EQ(printed.output, "R[1]\nS[2]\n\tF1 a[3]\n\tF2 C[3]\n\t\tC b[4]\nS|a|b|\r\n\n");
}

TEST(ReadXml, SubcomponentsAreLeavesAtAnyDepthBelowThem) {
  const Printed printed = ReadXml(WrittenFile(
      "nested.xml",
      "<?xml version=\"1.0\"?>\n<ORU_R01>\n  <PID><PID.1>1</PID.1><PID.5><XPN.1><FN.1>Doe</FN.1>"
      "<FN.2><X>deep</X></FN.2></XPN.1><XPN.2>J</XPN.2></PID.5></PID>\n  <OBR><OBR.1>2</OBR.1>"
      "</OBR>\n</ORU_R01>\n"));
  EXPECT_TRUE(printed.result);
  // FN.2 sits at depth 5, where the walk ends: it shows the name of its child X as its value, and
  // "deep" appears nowhere. In the joined text a carriage return parts the segments, and white
  // space between the elements leaves no trace.
  EXPECT_EQ(printed.output,
            "ORU_R01[1]\nPID[2]\n\tPID.1 1[3]\n\tPID.5 XPN.1[3]\n\t\tXPN.1 FN.1[4]\n"
            "\t\t\tFN.1 Doe[5]\n\t\t\tFN.2 X[5]\n\t\tXPN.2 J[4]\nOBR[2]\n\tOBR.1 2[3]\n"
            "PID|1|Doe|X|J|\rOBR|2|\r\n\n");
}

// An element without any child node prints and joins as an empty value.
TEST(ReadXml, ElementWithoutChildNodeIsAnEmptyValue) {
  const Printed printed =
      ReadXml(WrittenFile("empty_values.xml", "<R><S><F/><G><CE.3></CE.3></G></S><T/></R>"));
  EXPECT_TRUE(printed.result);
  // S gives "S|", then F and CE.3 each add an empty value and its bar, which makes "S|||". T has
  // no fields at all and still gets its own segment, "T|".
  EXPECT_EQ(printed.output, "R[1]\nS[2]\n\tF [3]\n\tG CE.3[3]\n\t\tCE.3 [4]\nT[2]\nS|||\rT|\r\n\n");
}

TEST(ReadXml, FileWithoutRootElementPrintsNothingAndFails) {
  std::string deep;
  // Five thousand tags that are opened and never closed. The expected outcome is that of a missing
  // file, false and no output, so no part of the tree may be printed before the reading has
  // succeeded.
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  const std::vector<std::string> paths = {
      (fs::current_path() / "missing.xml").string(), WrittenFile("empty.xml", ""),
      WrittenFile("text.xml", "no element here"), WrittenFile("comment.xml", "<!-- only -->"),
      WrittenFile("deep.xml", deep)};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const Printed printed = ReadXml(path);
    EXPECT_FALSE(printed.result);
    EXPECT_EQ(printed.output, "");
  }
}

TEST(PrintXml, PrintsTheDocumentIndented) {
  const Printed printed =
      PrintXml(WrittenFile("print.xml", "<r>\r\n<s><f>a &amp; b</f><g/></s></r>"));
  EXPECT_TRUE(printed.result);
  // The line break of the input is gone and the layout is new, four spaces a level. The ampersand
  // is escaped again on output, and the childless g is printed in the short form.
  EXPECT_EQ(printed.output,
            "<r>\n    <s>\n        <f>a &amp; b</f>\n        <g />\n    </s>\n</r>\n");
}

TEST(PrintXml, UnreadableFilePrintsAnEmptyDocument) {
  for (const std::string& path : {(fs::current_path() / "absent.xml").string(),
                                  WrittenFile("broken.xml", "not XML at all")}) {
    SCOPED_TRACE(path);
    const Printed printed = PrintXml(path);
    // PrintXML returns true here as well, unlike readXML on such files, so only the empty output
    // tells a caller that nothing was read.
    EXPECT_TRUE(printed.result);
    EXPECT_EQ(printed.output, "");
  }
}

// Every XML segment once, from an empty record, indented four spaces a level, no declaration.
TEST(WriteXml, SavesOneSegmentOfEveryKind) {
  std::string path = (fs::current_path() / "demo.xml").string();
  CHL7XML api;
  EXPECT_TRUE(api.writeXML(&path[0]));
  const std::string text = FileText(path);
  const std::string start = "<QRY_Q02>\n    <MSH>\n        <MSH.1>|</MSH.1>\n        <MSH.2>";
  // Only the raw start is compared as text, which pins the indentation and the absence of a
  // declaration. The rest is compared as a tree further down.
  EXPECT_EQ(text.substr(0, start.size()), start);
  TiXmlDocument saved;
  ASSERT_TRUE(saved.LoadFile(path.c_str()));
  const TiXmlElement* root = saved.RootElement();
  ASSERT_NE(root, nullptr);
  // The calls stand in the order in which the file must hold its segments, with the arguments
  // writeXML is expected to use. Reordering them breaks the comparison.
  const std::string expected = xmltest::Built([](CHL7XML& a, TiXmlElement* p) {
    const _HL7SamInfo empty{};
    char sampleId[] = "80809090";
    char continuation[] = "1";
    char text[] = "12";
    a.MSHSegXML(p, "QRY", "Q02");
    a.PIDSegXML(p, empty, 1);
    a.OBXSegXML(p, empty, 2);
    a.MSASegXML(p);
    a.ERRSegXML(p);
    a.QRDSegXML(p, 1, sampleId);
    a.QRFSegXML(p, "20120101000000", "20120101150000");
    a.QAKSegXML(p, "OK");
    a.DSCSegXML(p, continuation);
    a.DSPSegXMLSAM(p, 1, text);
    a.OBRSAMSegXML(p, empty, 1);
    a.OBRSTDSegXML(p);
    a.OBRQCSegXML(p);
  });
  // Read back, an empty text is an element without child on both sides.
  TiXmlDocument built;
  // Built returns sibling segments without a common parent, so the root is put around them to make
  // one document.
  built.Parse(("<QRY_Q02>" + expected + "</QRY_Q02>").c_str());
  // Only the saved side is masked here, since Built has already masked the clock in the expected
  // text.
  EXPECT_EQ(xmltest::MaskTimestamps(xmltest::Compact(*root)), xmltest::Compact(built));
}

TEST(WriteXml, UnwritableFileIsNotReported) {
  std::string path = (fs::current_path() / "no_such_folder" / "demo.xml").string();
  CHL7XML api;
  EXPECT_TRUE(api.writeXML(&path[0]));
  // A null path returns true too, so the result says nothing about whether a file exists
  // afterwards.
  EXPECT_TRUE(api.writeXML(nullptr));
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
