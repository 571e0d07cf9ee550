// XML2HL7: the ER7 text of XML messages, values landing verbatim at the places their element names
// number, repetitions joined, and built XML messages read back from it by the ER7 reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "HL7XML.h"
#include "er7/er7_test_support.h"
#include "support/released_text.h"
#include "support/sample_description.h"
#include "support/sample_fixture.h"

namespace {

using er7test::Bars;
using hl7xml_test::Describe;
using hl7xml_test::Released;

// `er7` is the complete expected output, with the closing 0x1c byte where there is one.
struct EncodeRow {
  const char* trace;
  std::string xml;
  std::string er7;
};

std::string Pid(const std::string& fields) { return "<R><PID>" + fields + "</PID></R>"; }

// A PID line whose first fields are given; the rest of its 30 fields are empty.
std::string PidLine(const std::string& firstFields, int given) {
  // `firstFields` must bring a closing bar for each of its `given` fields. PidLine("||1|", 3) is
  // "PID|||1|" plus 27 bars, 31 in all.
  return "PID|" + firstFields + Bars(30 - given) + "\r\x1c";
}

// Leaves out MSH.1 so that rows can put it in front filled, empty or not at all.
const std::string kHeaderFields =
    "<MSH.2>^~\\&amp;</MSH.2><MSH.9><CM_MSG_TYPE.1>ORU</CM_MSG_TYPE.1>"
    "<CM_MSG_TYPE.2>R01</CM_MSG_TYPE.2></MSH.9>";

// An empty element is no value and adds no repetition, but one with an empty child does, hence
// "~late". A component without a number goes to the place after the previous one: in the
// unnumbered row D follows CX.1, finds place 2 taken by b and is dropped. Of two root elements the
// first is converted, and text cut off in the middle still yields what was read.
TEST(XML2HL7, EncodesEverySegmentItKnows) {
  // In the header rows 7 bars lead from MSH.2 to MSH.9 and 12 close fields 9 to 20. A non-empty
  // MSH.1, even "#", drops its own bar; a missing or empty one leaves "MSH||".
  const std::vector<EncodeRow> rows = {
      {"empty text", "", ""},
      {"no root", "just text <", ""},
      {"root without segments", "<ORU_R01/>", "\x1c"},
      {"header", "<ORU_R01><MSH><MSH.1>|</MSH.1>" + kHeaderFields + "</MSH></ORU_R01>",
       "\x0bMSH|^~\\&" + Bars(7) + "ORU^R01" + Bars(12) + "\r\x1c"},
      {"header without MSH.1", "<M><MSH>" + kHeaderFields + "</MSH></M>",
       "\x0bMSH||^~\\&" + Bars(7) + "ORU^R01" + Bars(12) + "\r\x1c"},
      {"header with empty MSH.1", "<M><MSH><MSH.1></MSH.1>" + kHeaderFields + "</MSH></M>",
       "\x0bMSH||^~\\&" + Bars(7) + "ORU^R01" + Bars(12) + "\r\x1c"},
      {"header with any MSH.1", "<M><MSH><MSH.1>#</MSH.1>" + kHeaderFields + "</MSH></M>",
       "\x0bMSH|^~\\&" + Bars(7) + "ORU^R01" + Bars(12) + "\r\x1c"},
      {"one field", Pid("<PID.3>123</PID.3>"), "PID|||123" + Bars(28) + "\r\x1c"},
      {"unknown segment", "<R><ZZZ><ZZZ.1>x</ZZZ.1></ZZZ><pid><pid.1>x</pid.1></pid></R>", "\x1c"},
      {"empty text is no value", Pid("<PID.2></PID.2><PID.3/><PID.3>1</PID.3>"),
       PidLine("||1|", 3)},
      {"empty component", Pid("<PID.1><C.1></C.1><C.2>A</C.2><C.3/><C.4>B</C.4></PID.1>"),
       PidLine("^A^^B|", 1)},
      {"components by number", Pid("<PID.1><CX.3>c</CX.3><CX.1>a</CX.1></PID.1>"),
       PidLine("a^^c|", 1)},
      {"unnumbered components after the one before",
       Pid("<PID.1><CX.2>b</CX.2><C>c</C><CX.1>a</CX.1><D>d</D></PID.1>"), PidLine("a^b^c|", 1)},
      {"a component at a taken place or beyond the last is dropped",
       Pid("<PID.1><CX.1>a</CX.1><CX.1>b</CX.1><CX.999>z</CX.999><CX.1000>y</CX.1000></PID.1>"),
       PidLine("a" + std::string(998, '^') + "z|", 1)},
      {"empty components still fill", Pid("<PID.1><C/></PID.1><PID.1>late</PID.1>"),
       PidLine("~late|", 1)},
      {"subcomponents",
       Pid("<PID.5><XPN.1><FN.1>A</FN.1><FN.2>B</FN.2></XPN.1><XPN.2>C</XPN.2>"
           "<XPN.3><FN.1/><FN.2>D</FN.2></XPN.3><XPN.5><FN.3>E</FN.3></XPN.5></PID.5>"),
       PidLine("||||A&B^C^&D^^&&E|", 5)},
      {"repetitions joined",
       Pid("<PID.3>first</PID.3><PID.3></PID.3><PID.3><CX.2>b</CX.2></PID.3><PID.3>third</PID.3>"),
       PidLine("||first~^b~third|", 3)},
      {"fields in any order", Pid("<PID.3>c</PID.3><PID.1>a</PID.1>"), PidLine("a||c|", 3)},
      {"names that are no placeholder",
       Pid("<PID.31>a</PID.31><PID.0>b</PID.0><PID.03>c</PID.03><ID.3>d</ID.3><OBR.3>e</OBR.3>"
           "<PID.3x>f</PID.3x><PID>g</PID>"),
       PidLine("", 0)},
      {"texts verbatim",
       Pid("<PID.2>x|PID.9|</PID.2><PID.9>nine</PID.9><PID.4>PID.7 &amp; ^</PID.4>"),
       "PID||x|PID.9|||PID.7 & ^|||||nine|" + Bars(21) + "\r\x1c"},
      {"framed, with declaration and comments",
       "\x0b<?xml version=\"1.0\"?><!-- c --><R>\n  <QAK><QAK.1>SR</QAK.1><!-- c "
       "--><QAK.2>OK</QAK.2>"
       "</QAK>\n</R>\r\x1c\r",
       "QAK|SR|OK|\r\x1c"},
      {"two messages", "<R><DSC><DSC.1>1</DSC.1></DSC></R><R><DSC><DSC.1>2</DSC.1></DSC></R>",
       "DSC|1|\r\x1c"},
      {"truncated", "<R><ERR><ERR.1><ELD.1>0</ELD.1></ERR.1></ERR><QAK><QAK.2>O",
       "ERR|0|\rQAK||O|\r\x1c"},
  };
  CHL7XML api;
  for (const EncodeRow& row : rows) {
    SCOPED_TRACE(row.trace);
    EXPECT_EQ(api.XML2HL7(row.xml), row.er7);
  }
}

// Two extremes: 5000 nested open elements give empty text, while a value of 1 << 20 (1,048,576)
// characters comes through whole.
TEST(XML2HL7, HostileTextGivesNothing) {
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<PID>";
  CHL7XML api;
  EXPECT_EQ(api.XML2HL7(deep), "");
  const std::string huge(1 << 20, 'v');
  EXPECT_EQ(api.XML2HL7(Pid("<PID.1>" + huge + "</PID.1>")), PidLine(huge + "|", 1));
}

// No field empty (XML writes "null" for those), items past ItemCount empty.
_HL7SamInfo FullSample(int itemCount) {
  _HL7SamInfo sample = hl7xml_test::FilledSample();
  hl7xml_test::Put(sample.Items[1].AccessChecks, "AC");
  for (int i = 0; i < HL7XML_MAX_ITEMS; ++i) {
    // Items 0 and 1 serve as patterns for the rest: item 2 copies 0, item 3 copies 1. Going
    // upwards keeps this right, since a pattern is cleared just when `itemCount` ends at or before
    // it, and then no later item copies it.
    sample.Items[i] = i < itemCount ? sample.Items[i % 2] : _HL7ItemInfo{};
  }
  sample.ItemCount = itemCount;
  return sample;
}

// A round trip: the struct goes to XML, from there to ER7 and back to a struct, and both structs
// are compared through their descriptions. The counts include no items and 50.
TEST(XML2HL7, BuiltSampleResultReadsBackThroughEr7) {
  CHL7XML api;
  for (int items : {0, 1, 3, 50}) {
    SCOPED_TRACE(items);
    _HL7SamInfo sent = FullSample(items);
    if (items == 0) sent.ResponsibleObserver[0] = '\0';  // carried by the OBX segments only
    const std::string er7 = api.XML2HL7(Released(api, api.ORU_R01SAMmsgXML(sent, 1)));
    _HL7SamInfo read;
    int continuation = -1;
    EXPECT_TRUE(api.ParseHL7(er7.c_str(), read, continuation));
    EXPECT_EQ(Describe(read), Describe(sent));
  }
}

TEST(XML2HL7, BuiltQueryResponseReadsBackThroughEr7) {
  CHL7XML api;
  char sampleId[] = "S";
  const _HL7SamInfo sent = FullSample(2);
  const std::string er7 =
      api.XML2HL7(Released(api, api.DSR_Q03msgXML(9, "OK", sampleId, sent, "T1", "T2")));
  _HL7SamInfo read;
  // Preset to a value other than the 9 sent, so the last check proves that ParseHL7 stored the
  // number handed to DSR_Q03msgXML.
  int continuation = -1;
  EXPECT_TRUE(api.ParseHL7(er7.c_str(), read, continuation));
  EXPECT_EQ(Describe(read), Describe(sent));
  EXPECT_EQ(continuation, 9);
}

}  // namespace
