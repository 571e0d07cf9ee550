// The traffic set there and back: ER7 converted to XML with the shipped dictionaries and encoded
// back by the general encoder gives every field, repetition, component and subcomponent in its
// place with its value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "HL7XML.h"
#include "hl7/er7_places.h"
#include "hl7/traffic_files.h"
#include "hl7/xml_encoder.h"
#include "hl7_convert.h"
#include "support/released_text.h"
#include "support/sample_description.h"
#include "support/sample_fixture.h"
#include "support/scratch_directory.h"

namespace hl7 {
namespace {

using hl7_test::Difference;
using hl7_test::Er7Places;
using hl7_test::TrafficFiles;
using hl7_test::TrafficMessage;

std::string Converted(const std::string& er7, ConversionReport* report = nullptr) {
  std::string xml;
  ConversionOptions options;
  options.echo = false;
  options.report = report;
  EXPECT_EQ(convertER7(er7, xml, options), 0);
  return xml;
}

// Where the message differs after the trip, or empty.
std::string TripDifference(const std::string& er7) {
  std::string back, error;
  if (!encodeER7(Converted(er7), back, error)) return "not encoded: " + error;
  return Difference(Er7Places(er7), Er7Places(back));
}

TEST(RoundTrip, EveryTrafficMessageComesBackPlaceForPlace) {
  const std::vector<std::string> files = TrafficFiles();
  EXPECT_GE(files.size(), 39u);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    EXPECT_EQ(TripDifference(TrafficMessage(file)), "");
  }
}

// The comparison sees a value moved, dropped or changed, and lets pass only line ends, trailing
// empty places, the spelling of an escape and a raw "&" of a primitive value sent back as \T\.
TEST(RoundTrip, ComparisonSeesEveryMisplacement) {
  const std::string header = "MSH|^~\\&|LAB||||20240101||ORU^R01|C1|P|2.5.1\r";
  struct Row {
    const char* sent;
    const char* back;
    bool same;
  } rows[] = {
      {"PID|1||X^^^H&1&ISO\r", "PID|1||X^^^H&1&ISO^^|||\n", true},
      {"NTE|1||a&b\r", "NTE|1||a\\T\\b\r", true},
      {"NTE|1||a\\F\\b\r", "NTE|1||a\\X7C\\b\r", true},
      {"PID|||abc123^^^WDL&52D0391886&CLIA^PI\r", "PID|||abc123^WDL&52D0391886&CLIA^PI\r", false},
      {"PID|||A~B\r", "PID|||A\r", false},
      {"PID|||A~B\r", "PID|||A^B\r", false},
      {"NTE|1||a&b\r", "NTE|1||a\\T\\c\r", false},
      {"PID|1|x\r", "PID|1||x\r", false},
      {"PID|1\rPV1|1\r", "PID|1\r", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sent);
    const std::string difference =
        Difference(Er7Places(header + row.sent), Er7Places(header + row.back));
    EXPECT_EQ(difference.empty(), row.same) << difference;
  }
}

// A message of the version and type with the segments after MSH, MSH-18 set when given.
std::string Message(const std::string& version, const std::string& type,
                    const std::string& segments, const std::string& characterSet = "") {
  std::string header = "MSH|^~\\&|LAB|HOSP|LIS|HOSP|20240101120000||" + type + "|C1|P|" + version;
  if (!characterSet.empty()) header += "||||||" + characterSet;
  return header + "\r" + segments;
}

// Whether libxml2 reads the document as well-formed XML.
bool WellFormedForXmllint(const std::string& xml) {
#if defined(_WIN32)
  (void)xml;
  return true;  // xmllint is a tool of the Debian build
#else
  const hl7xml_test::ScratchDirectory scratch;
  const std::string file = scratch.write("document.xml", xml);
  return std::system(("xmllint --noout '" + file + "' 2>/dev/null").c_str()) == 0;
#endif
}

struct TripRow {
  const char* what;
  std::string er7;
  std::vector<std::string> fragments;  // in the document
  std::string back{};                  // what encodeER7 gives; empty: er7 itself
};

// Converted with the shipped dictionaries and encoded back: the document holds the fragments,
// is well-formed, loses nothing, and the ER7 comes back byte for byte.
void ExpectTrips(const std::vector<TripRow>& rows) {
  for (const TripRow& row : rows) {
    SCOPED_TRACE(row.what);
    ConversionReport report;
    const std::string xml = Converted(row.er7, &report);
    EXPECT_TRUE(report.complete());
    for (const std::string& fragment : row.fragments) {
      EXPECT_NE(xml.find(fragment), std::string::npos) << fragment << "\nnot in\n" << xml;
    }
    EXPECT_TRUE(WellFormedForXmllint(xml)) << xml;
    std::string back, error;
    EXPECT_TRUE(encodeER7(xml, back, error)) << error;
    EXPECT_EQ(back, row.back.empty() ? row.er7 : row.back);
  }
}

// A segment the structure has no place for stays where it stands, with the segments that belong
// to it after it; the walk goes on after it.
TEST(RoundTrip, SegmentsKeepTheirOrder) {
  ExpectTrips({
      {"PRT and NTE after their OBX, v2.7.1 REF^I12",
       Message("2.7.1", "REF^I12^REF_I12",
               "RF1|A\rPRD|RP\rPID|1||X\rOBX|1|ST|C||v\rPRT|1|AD\rNTE|1||n1\rPV1|1|O\r"
               "PV2|||r\rNTE|2||n2\r"),
       {"</OBX><PRT><PRT.1><EI.1>1</EI.1>", "</PRT><NTE><NTE.1>1</NTE.1>"}},
      {"a segment of no place in ORU^R01 between OBX and its NTE, v2.3.1",
       Message("2.3.1", "ORU^R01",
               "PID|1||X\rOBR|1|||GLU\rOBX|1|ST|GLU||5\rEVN|R01\rNTE|1||after EVN\r"
               "OBX|2|ST|NA||140\r"),
       {"</OBX><EVN><EVN.1>R01</EVN.1></EVN><NTE>", "</NTE><OBX><OBX.1>2</OBX.1>"}},
      {"an OBX after AL1 and a TXA inside ADT^A01, v2.5.1",
       Message("2.5.1", "ADT^A01",
               "EVN|A01\rPID|1||X\rPV1|1|I\rTXA|1|CN\rAL1|1||PEN\rOBX|1|NM|WT||70\r"
               "DG1|1||I10\r"),
       {"</PV1><TXA><TXA.1>1</TXA.1>", "</AL1><OBX><OBX.1>1</OBX.1>",
        "<OBX.5>70</OBX.5></OBX><DG1>"}},
  });
}

TEST(RoundTrip, EmptyRepetitionsKeepTheirPlaces) {
  ExpectTrips({
      {"the first of two",
       Message("2.3.1", "ADT^A01", "PID|1||~X^^^H||~^^^^^^U\r"),
       {"<PID.3/><PID.3><CX.1>X</CX.1>", "<PID.5/><PID.5><XPN.7>U</XPN.7></PID.5>"}},
      {"in the middle",
       Message("2.5.1", "ADT^A01", "PID|1||A~~~B\r"),
       {"<PID.3><CX.1>A</CX.1></PID.3><PID.3/><PID.3/><PID.3><CX.1>B</CX.1></PID.3>"}},
      {"the last ones: omitted",
       Message("2.3.1", "ADT^A01", "PID|1||A~~\r"),
       {"<PID.3><CX.1>A</CX.1></PID.3></PID>"},
       Message("2.3.1", "ADT^A01", "PID|1||A\r")},
      {"of a primitive field and of a varying one",
       Message("2.3.1", "ORU^R01", "OBR|1\rOBX|1|TX|C||~b\rNTE|1||~~c\r"),
       {"<OBX.5/><OBX.5>b</OBX.5>", "<NTE.3/><NTE.3/><NTE.3>c</NTE.3>"}},
      {"of a segment the dictionary does not define",
       Message("2.3.1", "ADT^A01", "ZPI|~a~~b\r"),
       {"<ZPI><ZPI.1/><ZPI.1>a</ZPI.1><ZPI.1/><ZPI.1>b</ZPI.1></ZPI>"}},
  });
}

TEST(RoundTrip, EscapesWithoutACharacterAreKept) {
  const auto note = [](const std::string& text) {
    return Message("2.5.1", "ORU^R01^ORU_R01", "PID|1\rOBR|1\rNTE|1||" + text + "\r");
  };
  ExpectTrips({
      {"highlighting", note("\\H\\high\\N\\ normal"), {"<NTE.3>\\H\\high\\N\\ normal</NTE.3>"}},
      {"a local escape", note("a\\Zx1\\b"), {"<NTE.3>a\\Zx1\\b</NTE.3>"}},
      {"every formatting command but the line break",
       note("\\.sp2\\a\\.in+4\\b\\.ti-2\\c\\.sk3\\d\\.fi\\e\\.nf\\f\\.ce\\g"),
       {"<NTE.3>\\.sp2\\a\\.in+4\\b\\.ti-2\\c\\.sk3\\d\\.fi\\e\\.nf\\f\\.ce\\g</NTE.3>"}},
      {"a line break, kept by a parser",
       note("one\\.br\\two\\.br\\"),
       {"<NTE.3>one&#13;two&#13;</NTE.3>"}},
      {"a delimiter", note("a\\F\\b\\S\\c"), {"<NTE.3>a|b^c</NTE.3>"}},
      {"hex bytes, decoded", note("\\X41\\\\X4243\\"), {"<NTE.3>ABC</NTE.3>"}, note("ABC")},
  });
}

TEST(RoundTrip, LaidOutTextKeepsItsLeadingBlanks) {
  ExpectTrips({
      {"TX and FT of OBX-5, FT of NTE-3",
       Message(
           "2.3.1", "ORU^R01",
           "OBR|1\rOBX|1|TX|C||   indented  \rOBX|2|FT|C||  two\\.br\\  lines\rNTE|1||  note \r"),
       {"<OBX.5>   indented</OBX.5>", "<OBX.5>  two&#13;  lines</OBX.5>", "<NTE.3>  note</NTE.3>"},
       Message("2.3.1", "ORU^R01",
               "OBR|1\rOBX|1|TX|C||   indented\rOBX|2|FT|C||  two\\.br\\  lines\rNTE|1||  note\r")},
      {"other types trimmed",
       Message("2.3.1", "ORU^R01", "OBR|1\rOBX|1|ST|C||  v \r"),
       {"<OBX.5>v</OBX.5>"},
       Message("2.3.1", "ORU^R01", "OBR|1\rOBX|1|ST|C||v\r")},
  });
}

TEST(RoundTrip, ATabIsAControlByte) {
  const std::string er7 = Message("2.3.1", "ORU^R01", "OBR|1\rNTE|1||a\tb\r");
  ExpectTrips({{"a TAB",
                er7,
                {"<NTE.3>a\\X09\\b</NTE.3>"},
                Message("2.3.1", "ORU^R01", "OBR|1\rNTE|1||a\\X09\\b\r")}});
  ConversionReport report;
  Converted(er7, &report);
  EXPECT_EQ(report.controlBytes, 1);
}

// Text in an 8-bit set: the document names it, XML parsers take it, its bytes come back.
TEST(RoundTrip, EightBitTextGivesADeclaredWellFormedDocument) {
  const std::string name = "PID|1||X||M\xfcller^J\xf6rg\r";
  ExpectTrips({
      {"Latin-1 without MSH-18",
       Message("2.3.1", "ADT^A01", name),
       {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><ADT_A01 ", "M\xfcller"}},
      {"Latin-1 named by MSH-18",
       Message("2.5.1", "ADT^A01", name, "8859/1"),
       {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><ADT_A01 "}},
      {"Latin-2 named by MSH-18",
       Message("2.5.1", "ADT^A01", "PID|1||X||Ji\xf8\xed\r", "8859/2"),
       {"<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><ADT_A01 "}},
      {"ASCII named ISO 8859",
       Message("2.5.1", "ADT^A01", "PID|1||X\r", "8859/1"),
       {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><ADT_A01 "}},
      {"a Latin-1 byte from a hex escape of ASCII text",
       Message("2.5.1", "ADT^A01", "PID|1||X||M\\XFC\\ller\r"),
       {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><ADT_A01 "},
       Message("2.5.1", "ADT^A01", "PID|1||X||M\xfcller\r")},
  });
  for (const std::string& plain : {Message("2.5.1", "ADT^A01", "PID|1||X\r"),
                                   Message("2.5.1", "ADT^A01", "PID|1||M\xc3\xbcller\r"),
                                   Message("2.5.1", "ADT^A01", "PID|1||M\\XC3BC\\ller\r"),
                                   Message("2.5.1", "ADT^A01", "PID|1||X\r", "UNICODE UTF-8")}) {
    SCOPED_TRACE(plain);
    EXPECT_EQ(Converted(plain).rfind("<ADT_A01 ", 0), 0u);  // no declaration
  }
}

// A control ID holding a bar, escaped by the host: the converter decodes it, the encoder escapes
// it again, so MSH-10 and every field after it stay in place.
TEST(RoundTrip, AnEscapedBarInTheControlIdKeepsTheHeaderInPlace) {
  CHL7XML api;
  _HL7SamInfo sample = hl7xml_test::FilledSample();
  hl7xml_test::Put(sample.FillerOrderNo, "A\\F\\B");
  sample.ItemCount = 2;
  const std::string er7 = hl7xml_test::Released(api, api.ORU_R01SAMmsgHL7(sample, 1));
  const std::string message = er7.substr(1, er7.find('\x1c') - 1);
  const std::string xml = Converted(message);
  EXPECT_NE(xml.find("<MSH.10>A|B</MSH.10>"), std::string::npos) << xml;
  std::string back, error;
  ASSERT_TRUE(encodeER7(xml, back, error)) << error;
  EXPECT_EQ(Difference(Er7Places(message), Er7Places(back)), "");
  EXPECT_NE(back.find("|ORU^R01|A\\F\\B|P|2.3.1"), std::string::npos) << back;
}

// The builders' XML holds the host's texts as they are, escape sequences included: the encoder
// keeps those, so the ER7 reader gives the record back.
TEST(RoundTrip, BuiltXmlReadsBackThroughTheEncoder) {
  CHL7XML api;
  _HL7SamInfo sent = hl7xml_test::FilledSample();
  hl7xml_test::Put(sent.FillerOrderNo, "A\\F\\B");
  hl7xml_test::Put(sent.ClinicalInfo, "x\\T\\y");
  hl7xml_test::Put(sent.Items[1].AccessChecks, "AC");  // XML writes "null" for an empty one
  sent.ItemCount = 2;
  std::string er7, error;
  ASSERT_TRUE(encodeER7(hl7xml_test::Released(api, api.ORU_R01SAMmsgXML(sent, 1)), er7, error))
      << error;
  _HL7SamInfo read;
  int continuation = -1;
  EXPECT_TRUE(api.ParseHL7(er7.c_str(), read, continuation));
  EXPECT_EQ(hl7xml_test::Describe(read), hl7xml_test::Describe(sent));
}

}  // namespace
}  // namespace hl7
