// The trees of InsertFields and of the fourteen XML segment builders, byte for byte as printed.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "HL7XML.h"
#include "support/sample_fixture.h"
#include "xml/xml_test_support.h"

namespace {

using hl7xml_test::FilledSample;
using xmltest::Built;
using xmltest::Header;
using xmltest::kFilledOrder;
using xmltest::kFilledPatient;
using xmltest::kFixedOrderStart;
using xmltest::kStandardOrder;

// Name and value go to InsertFields unchanged, and expected is the element it appends, as printed.
struct InsertRow {
  const char* name;
  const char* value;
  std::string expected;
};

TEST(InsertFields, AppendsOneElementByTheMarkerAndNullRules) {
  // Only the exact text "NODE" is the marker and leaves an element without a child; "node" and
  // "NODE " are plain text. An empty value becomes "null". In the CE.9 row an ampersand before
  // "#x" becomes \X26\, while the last one, with no x after its "#", is escaped the usual way as
  // &amp;.
  const std::vector<InsertRow> rows = {
      {"CE.1", "", "<CE.1>null</CE.1>"},
      {"XPN.1", "NODE", "<XPN.1 />"},
      {"CE.2", "node", "<CE.2>node</CE.2>"},
      {"CE.3", "NODE ", "<CE.3>NODE </CE.3>"},
      {"CE.4", "a<b&c>d", "<CE.4>a&lt;b&amp;c&gt;d</CE.4>"},
      {"CE.5", "\"'", "<CE.5>&quot;&apos;</CE.5>"},
      // XML cannot carry these bytes at all: they travel as HL7 hex escapes.
      {"CE.6", "\x01\x1f", "<CE.6>\\X01\\\\X1F\\</CE.6>"},
      {"CE.8", "tab\tline\ncr\r", "<CE.8>tab&#x09;line&#x0A;cr&#x0D;</CE.8>"},
      {"CE.9", "&#x41;&#x1;&#", "<CE.9>\\X26\\#x41;\\X26\\#x1;&amp;#</CE.9>"},
      {"CE.7", "M\xfcller \xe9", "<CE.7>M\xfcller \xe9</CE.7>"},
  };
  for (const InsertRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Built([&](CHL7XML& api, TiXmlElement* parent) {
                api.InsertFields(parent, row.name, row.value);
              }),
              row.expected);
  }
}

// A "NODE" component is found as the field's first child element and filled afterwards.
TEST(InsertFields, MarkedComponentTakesItsSubcomponentAfterwards) {
  EXPECT_EQ(Built([](CHL7XML& api, TiXmlElement* parent) {
              api.InsertFields(parent, "PID.5", "NODE");
              // The parent starts out empty, so its first child is the field just appended. With
              // other fields before it this lookup would return the wrong element.
              TiXmlElement* field = parent->FirstChildElement();
              api.InsertFields(field, "XPN.1", "NODE");
              api.InsertFields(field->FirstChildElement(), "FN.1", "Doe");
              // Added to the field and not to XPN.1, so it becomes a sibling of that component.
              // The order of the calls is the order of the output.
              api.InsertFields(field, "XPN.2", "John");
            }),
            "<PID.5><XPN.1><FN.1>Doe</FN.1></XPN.1><XPN.2>John</XPN.2></PID.5>");
}

TEST(InsertFields, NullParentIsIgnored) {
  CHL7XML api;
  api.InsertFields(nullptr, "CE.1", "x");
  TiXmlElement parent("parent");
  // A null value is treated like an empty one. The single child expected below also shows that the
  // call with the null parent left no element here.
  api.InsertFields(&parent, "CE.1", nullptr);
  EXPECT_EQ(xmltest::Compact(parent), "<parent><CE.1>null</CE.1></parent>");
}

// The observation of item 0 of FilledSample. OBX.1 counts from 1, so index 0 is written as 1.
const char kObservation[] =
    "<OBX><OBX.1>1</OBX.1><OBX.2>NM</OBX.2><OBX.3><CE.1>GLU</CE.1></OBX.3><OBX.4>Glucose</OBX.4>"
    "<OBX.5>5.5</OBX.5><OBX.6><CE.1>mmol/L</CE.1></OBX.6><OBX.7>3.9-6.1</OBX.7><OBX.8>N</OBX.8>"
    "<OBX.11>F</OBX.11><OBX.13>AC</OBX.13><OBX.14><TS.1>20240101</TS.1></OBX.14>"
    "<OBX.16><XCN.1>OBS</XCN.1></OBX.16></OBX>";

// Each row holds one builder call, which Built runs on a new, empty parent, so rows neither depend
// on each other nor on their order.
struct SegmentRow {
  const char* trace;
  std::function<void(CHL7XML&, TiXmlElement*)> build;
  std::string expected;
};

std::vector<SegmentRow> EverySegment() {
  // These builders take non-const char pointers, which rules out string literals. The arrays are
  // static because the rows are used after this function has returned, and lambdas without
  // captures can still name them.
  static char sampleId[] = "80809090";
  static char text[] = "12";
  static char pointer[] = "1";
  return {
      {"MSH", [](CHL7XML& a, TiXmlElement* p) { a.MSHSegXML(p, "QRY", "Q02"); },
       Header("QRY", "Q02")},
      {"PID", [](CHL7XML& a, TiXmlElement* p) { a.PIDSegXML(p, FilledSample(), 1); },
       kFilledPatient},
      {"OBR of a sample", [](CHL7XML& a, TiXmlElement* p) { a.OBRSAMSegXML(p, FilledSample(), 1); },
       kFilledOrder},
      {"OBR of a standard", [](CHL7XML& a, TiXmlElement* p) { a.OBRSTDSegXML(p); }, kStandardOrder},
      {"OBR of a quality control", [](CHL7XML& a, TiXmlElement* p) { a.OBRQCSegXML(p); },
       std::string(kFixedOrderStart) +
           "<OBR.11>2</OBR.11><OBR.12><CE.1>1</CE.1><CE.2>2</CE.2></OBR.12><OBR.13>QUAL</OBR.13>"
           "<OBR.14><TS.1>1111</TS.1><TS.2>2222</TS.2></OBR.14><OBR.15><SPS.1><CE.1>20120101"
           "</CE.1></SPS.1><SPS.2>20120101</SPS.2></OBR.15><OBR.17><XTN.1>L</XTN.1>"
           "<XTN.2>L</XTN.2></OBR.17></OBR>"},
      {"OBX", [](CHL7XML& a, TiXmlElement* p) { a.OBXSegXML(p, FilledSample(), 0); }, kObservation},
      {"MSA", [](CHL7XML& a, TiXmlElement* p) { a.MSASegXML(p); },
       "<MSA><MSA.1>AA</MSA.1><MSA.2>2</MSA.2><MSA.3>Message accepted</MSA.3>"
       "<MSA.6><CE.1>0</CE.1></MSA.6></MSA>"},
      {"QRD", [](CHL7XML& a, TiXmlElement* p) { a.QRDSegXML(p, 1, sampleId); },
       "<QRD><QRD.1><TS.1>TS</TS.1></QRD.1><QRD.2>R</QRD.2><QRD.3>D</QRD.3><QRD.4>1</QRD.4>"
       "<QRD.7><CQ.1>RD</CQ.1></QRD.7><QRD.8><XCN.1>80809090</XCN.1></QRD.8>"
       "<QRD.9><CE.1>OTH</CE.1></QRD.9><QRD.12>T</QRD.12></QRD>"},
      {"QRF",
       [](CHL7XML& a, TiXmlElement* p) { a.QRFSegXML(p, "20120101000000", "20120101150000"); },
       "<QRF><QRF.1>4726</QRF.1><QRF.2><TS.1>20120101000000</TS.1></QRF.2>"
       "<QRF.3><TS.1>20120101150000</TS.1></QRF.3><QRF.6>RCT</QRF.6><QRF.7>COR</QRF.7>"
       "<QRF.8>ALL</QRF.8></QRF>"},
      {"ERR", [](CHL7XML& a, TiXmlElement* p) { a.ERRSegXML(p); },
       "<ERR><ERR.1><ELD.1>0</ELD.1></ERR.1></ERR>"},
      {"QAK", [](CHL7XML& a, TiXmlElement* p) { a.QAKSegXML(p, "OK"); },
       "<QAK><QAK.1>SR</QAK.1><QAK.2>OK</QAK.2></QAK>"},
      {"DSP of sample data", [](CHL7XML& a, TiXmlElement* p) { a.DSPSegXMLSAM(p, 1, text); },
       "<DSP><DSP.1>1</DSP.1><DSP.3><CE.1>12</CE.1></DSP.3></DSP>"},
      {"DSP of an item",
       [](CHL7XML& a, TiXmlElement* p) { a.DSPSegXMLResult(p, 18, FilledSample().Items[0]); },
       "<DSP><DSP.1>18</DSP.1><DSP.3><CE.1>GLU</CE.1><CE.2>Glucose</CE.2><CE.3>AC</CE.3>"
       "<CE.4>5.5</CE.4><CE.5>mmol/L</CE.5><CE.6>3.9-6.1</CE.6></DSP.3></DSP>"},
      {"DSC", [](CHL7XML& a, TiXmlElement* p) { a.DSCSegXML(p, pointer); },
       "<DSC><DSC.1>1</DSC.1></DSC>"},
  };
}

TEST(SegmentBuilders, EverySegmentByteForByte) {
  for (const SegmentRow& row : EverySegment()) {
    SCOPED_TRACE(row.trace);
    EXPECT_EQ(Built(row.build), row.expected);
  }
}

// The printed segment parses back into a tree that prints the same.
TEST(SegmentBuilders, EverySegmentIsWellFormed) {
  for (const SegmentRow& row : EverySegment()) {
    SCOPED_TRACE(row.trace);
    // One segment has a single root element, so its text can be parsed as a document without
    // anything around it.
    xmltest::ExpectReprintsAsItself(Built(row.build));
  }
}

TEST(SegmentBuilders, EachCallAppendsAfterTheParentsChildren) {
  EXPECT_EQ(Built([](CHL7XML& api, TiXmlElement* parent) {
              api.ERRSegXML(parent);
              // QAK.2 is written unchanged if empty, not as "null". It prints as a pair of tags
              // because the element holds an empty text child; without a child it would print in
              // the short form.
              api.QAKSegXML(parent, "");
              api.ERRSegXML(parent);
            }),
            "<ERR><ERR.1><ELD.1>0</ELD.1></ERR.1></ERR><QAK><QAK.1>SR</QAK.1><QAK.2></QAK.2></QAK>"
            "<ERR><ERR.1><ELD.1>0</ELD.1></ERR.1></ERR>");
}

TEST(SegmentBuilders, NullParentAppendsNothingAnywhere) {
  CHL7XML api;
  api.MSHSegXML(nullptr, "ORU", "R01");
  api.PIDSegXML(nullptr, FilledSample(), 1);
  api.OBXSegXML(nullptr, FilledSample(), 0);
  // Both the parent and the text are null here. There is no tree to inspect, so reaching SUCCEED
  // without a crash is the whole check.
  api.DSCSegXML(nullptr, nullptr);
  SUCCEED();
}

TEST(SegmentBuilders, EmptyTriggerEventIsNull) {
  EXPECT_EQ(Built([](CHL7XML& api, TiXmlElement* p) { api.MSHSegXML(p, "ACK", ""); }),
            Header("ACK", "null"));
}

TEST(SegmentBuilders, ZeroRecordGivesNullComponentsAndZeroNumbers) {
  const _HL7SamInfo empty{};
  // Text fields of the record become "null", whereas the numeric ones, PID.7 and PID.12, are
  // printed as 0. A zero is therefore not told apart from a value that was never set.
  EXPECT_EQ(Built([&](CHL7XML& api, TiXmlElement* p) { api.PIDSegXML(p, empty, 1); }),
            "<PID><PID.1>1</PID.1><PID.2><CX.1>null</CX.1></PID.2><PID.3><CX.1>null</CX.1>"
            "</PID.3><PID.4><CX.1>null</CX.1></PID.4><PID.5><XPN.1><FN.1>null</FN.1></XPN.1>"
            "</PID.5><PID.7><TS.1>0</TS.1></PID.7><PID.8>null</PID.8><PID.12>0</PID.12></PID>");
  // OBR.5 is written unchanged, OBR.13 is null if empty.
  EXPECT_EQ(Built([&](CHL7XML& api, TiXmlElement* p) { api.OBRSAMSegXML(p, empty, 2); }),
            "<OBR><OBR.1>2</OBR.1><OBR.2><EI.1>null</EI.1></OBR.2><OBR.3><EI.1>null</EI.1></OBR.3>"
            "<OBR.4><CE.1>zavo</CE.1><CE.2>4726</CE.2></OBR.4><OBR.5></OBR.5>"
            "<OBR.7><TS.1>null</TS.1></OBR.7><OBR.13>null</OBR.13><OBR.15><SPS.1><CE.1>null"
            "</CE.1></SPS.1></OBR.15><OBR.16><XCN.1>null</XCN.1></OBR.16><OBR.17><XTN.1>null"
            "</XTN.1></OBR.17></OBR>");
}

// The OBX of an empty item: OBX.4 and OBX.7 are written unchanged, the others are null if empty.
const char kEmptyObservationFields[] =
    "<OBX.2>NM</OBX.2><OBX.3><CE.1>null</CE.1></OBX.3><OBX.4></OBX.4><OBX.5>null</OBX.5>"
    "<OBX.6><CE.1>null</CE.1></OBX.6><OBX.7></OBX.7><OBX.8>N</OBX.8><OBX.11>F</OBX.11>"
    "<OBX.13>null</OBX.13><OBX.14><TS.1>null</TS.1></OBX.14><OBX.16><XCN.1>null</XCN.1>"
    "</OBX.16></OBX>";

TEST(SegmentBuilders, ObservationOfAnEmptyItem) {
  const _HL7SamInfo empty{};
  // The set id comes from the index alone: index 2 gives 3, even though the record is empty and
  // its ItemCount is 0.
  EXPECT_EQ(Built([&](CHL7XML& api, TiXmlElement* p) { api.OBXSegXML(p, empty, 2); }),
            std::string("<OBX><OBX.1>3</OBX.1>") + kEmptyObservationFields);
}

// Index 49 is the last entry; an index outside Items reads an empty item, nothing outside.
TEST(SegmentBuilders, ObservationIndexOutsideItemsReadsNothingOutside) {
  _HL7SamInfo sample{};
  // Only the code of the last entry is set, so "LAST" may appear in the row for index 49 and in no
  // other.
  hl7xml_test::PutItem(sample.Items[49], "LAST", "", "", "", "", "");
  hl7xml_test::Put(sample.ObservationTime, "T");
  hl7xml_test::Put(sample.ResponsibleObserver, "O");
  // Time and observer belong to the record and not to an item, so they are expected even where the
  // index selects no entry.
  const std::string observationTail =
      "<OBX.14><TS.1>T</TS.1></OBX.14><OBX.16><XCN.1>O</XCN.1></OBX.16></OBX>";
  const std::string emptyItem =
      "<OBX.2>NM</OBX.2><OBX.3><CE.1>null</CE.1></OBX.3><OBX.4></OBX.4><OBX.5>null</OBX.5>"
      "<OBX.6><CE.1>null</CE.1></OBX.6><OBX.7></OBX.7><OBX.8>N</OBX.8><OBX.11>F</OBX.11>"
      "<OBX.13>null</OBX.13>";
  // The row for 49 is spliced from emptyItem: the part before the first "<CE.1>" ends with the
  // opening OBX.3 tag, then comes LAST, then everything from OBX.4 on. For INT_MAX the set id is
  // 2147483648, which a 32-bit int cannot hold, so index + 1 has to be computed in a wider type.
  // INT_MIN gives -2147483647.
  struct Row {
    int index;
    std::string expected;
  } rows[] = {
      {49, "<OBX><OBX.1>50</OBX.1>" + emptyItem.substr(0, emptyItem.find("<CE.1>")) +
               "<CE.1>LAST</CE.1></OBX.3>" + emptyItem.substr(emptyItem.find("<OBX.4>")) +
               observationTail},
      {50, "<OBX><OBX.1>51</OBX.1>" + emptyItem + observationTail},
      {-1, "<OBX><OBX.1>0</OBX.1>" + emptyItem + observationTail},
      {INT_MAX, "<OBX><OBX.1>2147483648</OBX.1>" + emptyItem + observationTail},
      {INT_MIN, "<OBX><OBX.1>-2147483647</OBX.1>" + emptyItem + observationTail},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    EXPECT_EQ(Built([&](CHL7XML& api, TiXmlElement* p) { api.OBXSegXML(p, sample, row.index); }),
              row.expected);
  }
}

TEST(SegmentBuilders, ItemDisplayCarriesItsComponentsFromLineFifteen) {
  const _HL7ItemInfo item{};
  EXPECT_EQ(Built([&](CHL7XML& api, TiXmlElement* p) { api.DSPSegXMLResult(p, 14, item); }),
            "<DSP><DSP.1>14</DSP.1></DSP>");
  EXPECT_EQ(Built([&](CHL7XML& api, TiXmlElement* p) { api.DSPSegXMLResult(p, 15, item); }),
            "<DSP><DSP.1>15</DSP.1><DSP.3><CE.1>null</CE.1><CE.2>null</CE.2><CE.3>null</CE.3>"
            "<CE.4>null</CE.4><CE.5>null</CE.5><CE.6>null</CE.6></DSP.3></DSP>");
}

TEST(SegmentBuilders, EmptyTextsFollowTheirFieldsRules) {
  // An array and not a literal, because QRDSegXML, DSPSegXMLSAM and DSCSegXML take non-const char
  // pointers.
  char empty[] = "";
  EXPECT_EQ(Built([&](CHL7XML& api, TiXmlElement* p) {
              api.QRDSegXML(p, -7, empty);
              api.QRFSegXML(p, "", "");
              api.DSPSegXMLSAM(p, -1, empty);
              api.DSCSegXML(p, empty);
            }),
            "<QRD><QRD.1><TS.1>TS</TS.1></QRD.1><QRD.2>R</QRD.2><QRD.3>D</QRD.3><QRD.4>-7</QRD.4>"
            "<QRD.7><CQ.1>RD</CQ.1></QRD.7><QRD.8><XCN.1>null</XCN.1></QRD.8>"
            "<QRD.9><CE.1>OTH</CE.1></QRD.9><QRD.12>T</QRD.12></QRD>"
            "<QRF><QRF.1>4726</QRF.1><QRF.2><TS.1>null</TS.1></QRF.2><QRF.3><TS.1>null</TS.1>"
            "</QRF.3><QRF.6>RCT</QRF.6><QRF.7>COR</QRF.7><QRF.8>ALL</QRF.8></QRF>"
            "<DSP><DSP.1>-1</DSP.1><DSP.3><CE.1>null</CE.1></DSP.3></DSP>"
            "<DSC><DSC.1></DSC.1></DSC>");
}

// A record value that equals the component marker is data like any other.
TEST(SegmentBuilders, RecordValueNodeIsWrittenAsText) {
  _HL7SamInfo sample{};
  hl7xml_test::Put(sample.PatientName, "NODE");
  const std::string pid =
      Built([&](CHL7XML& api, TiXmlElement* p) { api.PIDSegXML(p, sample, 1); });
  // InsertFields called directly with "NODE" would leave FN.1 without a child. The builder must
  // therefore keep record data apart from its own markers, or a patient with this name would lose
  // it.
  EXPECT_NE(pid.find("<PID.5><XPN.1><FN.1>NODE</FN.1></XPN.1></PID.5>"), std::string::npos);
}

TEST(SegmentBuilders, RecordTextWithoutNulStopsAtTheFieldsWidth) {
  _HL7SamInfo sample{};
  std::memset(sample.Sex, 'S', sizeof sample.Sex);  // no NUL: the next field must not follow
  // Each of these bytes is the letter A in ASCII, in either byte order, so a read that ran on from
  // Sex into this number would show up as letters after the last S.
  sample.BirthDate = 0x41414141;
  const std::string pid =
      Built([&](CHL7XML& api, TiXmlElement* p) { api.PIDSegXML(p, sample, 1); });
  // The closing tag right behind the last S is the real check: the text has to end with the array
  // itself, after as many characters as Sex has bytes.
  EXPECT_NE(pid.find("<PID.8>SSSSSSSSSSS</PID.8>"), std::string::npos);
}

}  // namespace
