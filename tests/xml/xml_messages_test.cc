// The framed bytes of every XML message, the segments they hold and the release of their buffers.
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
using xmltest::Framed;
using xmltest::Header;
using xmltest::kFilledOrder;
using xmltest::kFilledPatient;
using xmltest::kStandardOrder;
using xmltest::Taken;

// The acknowledgement segment expected in ACK, QCK and DSR messages alike; a change to it in the
// builders shows in the tests of each of them.
const std::string kAcceptance =
    "<MSA><MSA.1>AA</MSA.1><MSA.2>2</MSA.2><MSA.3>Message accepted</MSA.3>"
    "<MSA.6><CE.1>0</CE.1></MSA.6></MSA>";
// Built from kAcceptance, which must stay defined above it: strings of one file are initialised in
// order of definition. ACK expects kAcceptance alone, without the ERR segment.
const std::string kAnswer = kAcceptance + "<ERR><ERR.1><ELD.1>0</ELD.1></ERR.1></ERR>";

std::string QueryAck(const std::string& status) {
  return "<QAK><QAK.1>SR</QAK.1><QAK.2>" + status + "</QAK.2></QAK>";
}

// QRD.1 reads "TS" because Taken masks the clock before the comparison. Both arguments go in
// unescaped, so a caller passes them as the message should show them, "null" for a missing sample
// id.
std::string Query(const std::string& queryId, const std::string& sampleId) {
  return "<QRD><QRD.1><TS.1>TS</TS.1></QRD.1><QRD.2>R</QRD.2><QRD.3>D</QRD.3><QRD.4>" + queryId +
         "</QRD.4><QRD.7><CQ.1>RD</CQ.1></QRD.7><QRD.8><XCN.1>" + sampleId +
         "</XCN.1></QRD.8><QRD.9><CE.1>OTH</CE.1></QRD.9><QRD.12>T</QRD.12></QRD>";
}

// The two dates are fixed here, so a row that expects this filter must pass 20240101 and 20240102
// to the builder.
const std::string kFilter =
    "<QRF><QRF.1>4726</QRF.1><QRF.2><TS.1>20240101</TS.1></QRF.2><QRF.3><TS.1>20240102</TS.1>"
    "</QRF.3><QRF.6>RCT</QRF.6><QRF.7>COR</QRF.7><QRF.8>ALL</QRF.8></QRF>";

// The components arrive already tagged, which lets one helper serve both the one-value lines and
// the six-component item lines.
std::string Display(int line, const std::string& components) {
  return "<DSP><DSP.1>" + std::to_string(line) + "</DSP.1><DSP.3>" + components + "</DSP.3></DSP>";
}

std::string SampleDisplay(int line, const std::string& text) {
  return Display(line, "<CE.1>" + text + "</CE.1>");
}

// Units, time and observer are not parameters: "mmol/L", "20240101" and "OBS" are the values
// FilledSample() gives, so this fits only items of that record. An empty access check is expected
// as "null".
std::string Observation(int setId, const std::string& code, const std::string& name,
                        const std::string& value, const std::string& range,
                        const std::string& checks) {
  return "<OBX><OBX.1>" + std::to_string(setId) + "</OBX.1><OBX.2>NM</OBX.2><OBX.3><CE.1>" + code +
         "</CE.1></OBX.3><OBX.4>" + name + "</OBX.4><OBX.5>" + value +
         "</OBX.5><OBX.6><CE.1>mmol/L</CE.1></OBX.6><OBX.7>" + range +
         "</OBX.7><OBX.8>N</OBX.8><OBX.11>F</OBX.11><OBX.13>" + checks +
         "</OBX.13><OBX.14><TS.1>20240101</TS.1></OBX.14><OBX.16><XCN.1>OBS</XCN.1></OBX.16>"
         "</OBX>";
}

std::string SampleDisplays(const std::string& itemCount) {
  // The texts of FilledSample() in the order of the record's scalar fields; the two numbers stand
  // as their decimal text. A value changed in the fixture must be changed here too.
  const char* values[] = {"FILLER", "PLACER", "SRC", "NAME", "F",   "19800101", "-33",      "EXT",
                          "INT",    "ALT",    "555", "DOC",  "OBS", "CLIN",     "20240101", "R"};
  std::string lines;
  for (int line = 1; line <= 16; ++line) lines += SampleDisplay(line, values[line - 1]);
  return lines + SampleDisplay(17, itemCount);
}

// The trace names the row in a failure. Each call of build yields a new buffer that the test has
// to release, and expected has its clock already masked.
struct MessageRow {
  const char* trace;
  std::function<const char*(CHL7XML&)> build;
  std::string expected;
};

std::vector<MessageRow> EveryMessage() {
  // Static because the builders run after this function has returned; the lambdas refer to this
  // array and do not copy it.
  static char sampleId[] = "S-1";
  _HL7SamInfo sample = FilledSample();
  // FilledSample() fills two items but leaves ItemCount at 0, and the builders send by the count.
  // Set before the lambdas below copy the record.
  sample.ItemCount = 2;
  return {
      {"ORU^R01", [=](CHL7XML& a) { return a.ORU_R01SAMmsgXML(sample, 1); },
       Framed("<ORU_R01>" + Header("ORU", "R01") + kFilledPatient + kFilledOrder +
              Observation(1, "GLU", "Glucose", "5.5", "3.9-6.1", "AC") +
              Observation(2, "UREA", "Urea", "7.1", "2.5-7.5", "null") + "</ORU_R01>")},
      {"ORU^R01 standard", [](CHL7XML& a) { return a.ORU_R01STDmsgXML(); },
       Framed("<ORU_R01>" + Header("ORU", "R01") + kStandardOrder + "</ORU_R01>")},
      {"ORU^R01 quality control", [](CHL7XML& a) { return a.ORU_R01QCmsgXML(); },
       Framed("<ORU_R01>" + Header("ORU", "R01") + kStandardOrder + "</ORU_R01>")},
      {"ACK", [](CHL7XML& a) { return a.ACKmsgXML("R01"); },
       Framed("<ACK_R01>" + Header("ACK", "R01") + kAcceptance + "</ACK_R01>")},
      {"QRY^Q02", [](CHL7XML& a) { return a.QRY_Q02msgXML(42, sampleId, "20240101", "20240102"); },
       Framed("<QRY_Q02>" + Header("QRY", "Q02") + Query("42", "S-1") + kFilter + "</QRY_Q02>")},
      {"QCK^Q02", [](CHL7XML& a) { return a.QCK_Q02msgXML("Q02", "NF"); },
       Framed("<QCK_Q02>" + Header("QCK", "Q02") + kAnswer + QueryAck("NF") + "</QCK_Q02>")},
      {"DSR^Q03",
       [=](CHL7XML& a) {
         // The id 7 is expected twice, in QRD.4 of the repeated query and in DSC.1 at the end of
         // the message.
         return a.DSR_Q03msgXML(7, "OK", sampleId, sample, "20240101", "20240102");
       },
       Framed("<DSR_Q03>" + Header("DSR", "Q03") + kAnswer + QueryAck("OK") + Query("7", "S-1") +
              kFilter + SampleDisplays("2") +
              Display(18,
                      "<CE.1>GLU</CE.1><CE.2>Glucose</CE.2><CE.3>AC</CE.3><CE.4>5.5</CE.4>"
                      "<CE.5>mmol/L</CE.5><CE.6>3.9-6.1</CE.6>") +
              Display(19,
                      "<CE.1>UREA</CE.1><CE.2>Urea</CE.2><CE.3>null</CE.3><CE.4>7.1</CE.4>"
                      "<CE.5>mmol/L</CE.5><CE.6>2.5-7.5</CE.6>") +
              "<DSC><DSC.1>7</DSC.1></DSC></DSR_Q03>")},
  };
}

TEST(XmlMessageBuilders, EveryMessageByteForByte) {
  CHL7XML api;
  for (const MessageRow& row : EveryMessage()) {
    SCOPED_TRACE(row.trace);
    // Taken releases the buffer and masks the clock, so the result does not depend on when the
    // test runs.
    EXPECT_EQ(Taken(api, row.build(api)), row.expected);
  }
}

// n + 5 bytes for a document of n: 0x0B, the document, 0x0D 0x1C 0x0D and the NUL; the document
// parses back as the message it is.
TEST(XmlMessageBuilders, EveryMessageIsOneFramedWellFormedDocument) {
  CHL7XML api;
  for (const MessageRow& row : EveryMessage()) {
    SCOPED_TRACE(row.trace);
    const char* buffer = row.build(api);
    // A fatal check, since strlen below must not be given a null pointer.
    ASSERT_NE(buffer, nullptr);
    // The size counts the NUL. A document of 4 bytes gives a size of 9: the copy starts after the
    // leading 0x0B and takes 9 - 5 = 4 bytes.
    const std::size_t size = std::strlen(buffer) + 1;
    const std::string document(buffer + 1, size - 5);
    EXPECT_EQ(buffer[0], '\x0b');
    // The explicit length 4 keeps the final NUL in the comparison; without it the expected string
    // would end before that byte.
    EXPECT_EQ(std::string(buffer + size - 4, 4), std::string("\r\x1c\r\0", 4));
    EXPECT_EQ(document.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(document[0], '<');
    xmltest::ExpectReprintsAsItself(document);
    CHL7XML other;  // any instance releases any buffer
    other.HL7XMLDelete(const_cast<char*>(buffer));
  }
}

// expectedRoot is what follows "ACK" or "QCK" in the root's name. Empty means the type stands
// alone, which differs from "_", the result of an empty event.
struct RootRow {
  std::string event;
  std::string expectedRoot;
};

// The answer's root joins its type and the caller's trigger event, whatever the event's length;
// an event that no element name can hold leaves the type alone, so the document still parses.
TEST(XmlMessageBuilders, AnswerRootNamesTakeAnyTriggerEvent) {
  const std::string longEvent(200, 'E');
  const std::vector<RootRow> rows = {{"R01", "_R01"},
                                     {"", "_"},
                                     {"X", "_X"},
                                     {"A-1.b_2", "_A-1.b_2"},
                                     {longEvent, "_" + longEvent},
                                     {"R 01", ""},
                                     {"<x>", ""},
                                     {"&#xZ", ""},
                                     {"\xe9", ""}};
  CHL7XML api;
  for (const RootRow& row : rows) {
    SCOPED_TRACE(row.event);
    const std::string ack = Taken(api, api.ACKmsgXML(row.event.c_str()));
    // An empty event still gives the root "ACK_", while the header shows it as "null". The QCK
    // header below keeps Q02 whatever the event.
    const std::string ackEvent = row.event.empty() ? "null" : row.event;
    const std::string qck = Taken(api, api.QCK_Q02msgXML(row.event.c_str(), "OK"));
    if (row.expectedRoot.empty()) {
      // The end tag has 6 bytes and the closing frame 3, so the tag must start 9 bytes before the
      // end.
      EXPECT_EQ(ack.rfind("</ACK>"), ack.size() - 9) << ack;
      EXPECT_EQ(qck.rfind("</QCK>"), qck.size() - 9) << qck;
      continue;
    }
    EXPECT_EQ(ack, Framed("<ACK" + row.expectedRoot + ">" + Header("ACK", ackEvent) + kAcceptance +
                          "</ACK" + row.expectedRoot + ">"));
    EXPECT_EQ(qck, Framed("<QCK" + row.expectedRoot + ">" + Header("QCK", "Q02") + kAnswer +
                          QueryAck("OK") + "</QCK" + row.expectedRoot + ">"));
  }
}

int Count(const std::string& text, const std::string& what) {
  int count = 0;
  // The search resumes one byte after each match, so overlapping matches would count separately;
  // the tags counted here cannot overlap.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

struct CountRow {
  int itemCount;
  int sent;
};
// The rows sit on both sides of each limit, 0 and 1, 50 and 51, and at the extremes of int.
const CountRow kItemCounts[] = {{0, 0},   {1, 1},        {3, 3},  {50, 50},    {51, 50},
                                {75, 50}, {INT_MAX, 50}, {-1, 0}, {INT_MIN, 0}};

// Every entry is filled, so the number of items sent depends on ItemCount alone. Codes run from C0
// to C49; ItemCount stays 0 until a test sets it.
_HL7SamInfo FiftyItems() {
  _HL7SamInfo sample = FilledSample();
  for (int i = 0; i < HL7XML_MAX_ITEMS; ++i) {
    hl7xml_test::PutItem(sample.Items[i], ("C" + std::to_string(i)).c_str(), "n", "a", "v", "u",
                         "r");
  }
  return sample;
}

// ItemCount is kept to the 50 entries of Items; below 1 no item is sent.
TEST(XmlMessageBuilders, ResultSendsOneObservationPerUsedItem) {
  _HL7SamInfo sample = FiftyItems();
  CHL7XML api;
  for (const CountRow& row : kItemCounts) {
    SCOPED_TRACE(row.itemCount);
    sample.ItemCount = row.itemCount;
    const std::string message = Taken(api, api.ORU_R01SAMmsgXML(sample, 1));
    EXPECT_EQ(Count(message, "<OBX>"), row.sent);
    EXPECT_EQ(Count(message, "<OBX.16><XCN.1>OBS</XCN.1></OBX.16>"), row.sent);
    if (row.sent > 0) {
      // Set ids count from 1 and item codes from 0: with 50 sent, the text looked for has OBX.1 of
      // 50 and code C49. With none sent there is no last item to look for.
      const std::string last = "<OBX><OBX.1>" + std::to_string(row.sent) +
                               "</OBX.1><OBX.2>NM</OBX.2><OBX.3><CE.1>C" +
                               std::to_string(row.sent - 1) + "</CE.1>";
      EXPECT_NE(message.find(last), std::string::npos);
    }
    // The end tag's 10 bytes and the frame's 3 make 13, so nothing may follow the root.
    EXPECT_EQ(message.compare(message.size() - 13, 13, "</ORU_R01>\r\x1c\r"), 0);
  }
}

TEST(XmlMessageBuilders, ResponseSendsSeventeenSampleLinesAndOneLinePerUsedItem) {
  _HL7SamInfo sample = FiftyItems();
  char sampleId[] = "S";
  CHL7XML api;
  for (const CountRow& row : kItemCounts) {
    SCOPED_TRACE(row.itemCount);
    sample.ItemCount = row.itemCount;
    const std::string message = Taken(api, api.DSR_Q03msgXML(5, "OK", sampleId, sample, "", ""));
    EXPECT_EQ(Count(message, "<DSP>"), 17 + row.sent);
    EXPECT_NE(message.find(SampleDisplay(17, std::to_string(row.sent))), std::string::npos);
    EXPECT_EQ(Count(message, "<DSC><DSC.1>5</DSC.1></DSC></DSR_Q03>"), 1);
  }
}

TEST(XmlMessageBuilders, StandardAndQualityControlResultsAreTheSameMessage) {
  CHL7XML api;
  // The two messages are built at different moments; only the masked clock lets them compare
  // equal.
  EXPECT_EQ(Taken(api, api.ORU_R01STDmsgXML()), Taken(api, api.ORU_R01QCmsgXML()));
}

TEST(XmlMessageBuilders, NullTextArgumentsAreEmptyTexts) {
  CHL7XML api;
  // Null texts are expected as "null", as an empty access check or event is. The filter is spelled
  // out because kFilter holds fixed dates.
  EXPECT_EQ(Taken(api, api.QRY_Q02msgXML(1, nullptr, nullptr, nullptr)),
            Framed("<QRY_Q02>" + Header("QRY", "Q02") + Query("1", "null") +
                   "<QRF><QRF.1>4726</QRF.1><QRF.2><TS.1>null</TS.1></QRF.2><QRF.3><TS.1>null"
                   "</TS.1></QRF.3><QRF.6>RCT</QRF.6><QRF.7>COR</QRF.7><QRF.8>ALL</QRF.8></QRF>"
                   "</QRY_Q02>"));
}

}  // namespace
