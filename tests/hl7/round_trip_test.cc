// The traffic set there and back: ER7 converted to XML with the shipped dictionaries and encoded
// back by the general encoder gives every field, repetition, component and subcomponent in its
// place with its value.
#include <gtest/gtest.h>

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

namespace hl7 {
namespace {

using hl7_test::Difference;
using hl7_test::Er7Places;
using hl7_test::TrafficFiles;
using hl7_test::TrafficMessage;

std::string Converted(const std::string& er7) {
  std::string xml;
  ConversionOptions options;
  options.echo = false;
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
