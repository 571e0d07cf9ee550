// Helpers of the XML tests: one-line printing and parsing back, built segments and messages as
// text, masked clock, the segments the builders write for the shared records.
#ifndef HL7XML_TESTS_XML_XML_TEST_SUPPORT_H_
#define HL7XML_TESTS_XML_XML_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cctype>
#include <functional>
#include <string>

#include "HL7XML.h"
#include "support/released_text.h"

namespace xmltest {

inline std::string Compact(const TiXmlNode& node) {
  TiXmlPrinter printer;
  printer.SetIndent("");
  printer.SetLineBreak("");
  node.Accept(&printer);
  return printer.Str();
}

// The text parses as a document without error and prints back as the same text.
inline void ExpectReprintsAsItself(const std::string& text) {
  TiXmlDocument document;
  document.Parse(text.c_str());
  EXPECT_FALSE(document.Error()) << document.ErrorDesc();
  EXPECT_EQ(Compact(document), text);
}

// The fourteen clock digits of MSH.7 and QRD.1 become "TS"; other times are data and stay.
inline std::string MaskTimestamps(std::string text) {
  for (const std::string field : {"<MSH.7><TS.1>", "<QRD.1><TS.1>"}) {
    for (std::size_t at = text.find(field); at != std::string::npos;
         at = text.find(field, at + 1)) {
      const std::size_t digits = at + field.size();
      bool clock = digits + 21 <= text.size() && text.compare(digits + 14, 7, "</TS.1>") == 0;
      for (std::size_t i = digits; clock && i < digits + 14; ++i) {
        clock = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
      }
      if (clock) text.replace(digits, 14, "TS");
    }
  }
  return text;
}

// What one call of a segment builder appends to an empty parent, printed, clock masked.
inline std::string Built(const std::function<void(CHL7XML&, TiXmlElement*)>& build) {
  CHL7XML api;
  TiXmlElement parent("parent");
  build(api, &parent);
  std::string text;
  for (const TiXmlNode* child = parent.FirstChild(); child; child = child->NextSibling()) {
    text += Compact(*child);
  }
  return MaskTimestamps(text);
}

// A built message as text (its buffer released), clock masked.
inline std::string Taken(CHL7XML& api, const char* buffer) {
  return MaskTimestamps(hl7xml_test::Released(api, buffer));
}

// The PID and OBR segments of FilledSample(), as the builders write them.
inline const char kFilledPatient[] =
    "<PID><PID.1>1</PID.1><PID.2><CX.1>EXT</CX.1></PID.2><PID.3><CX.1>INT</CX.1></PID.3>"
    "<PID.4><CX.1>ALT</CX.1></PID.4><PID.5><XPN.1><FN.1>NAME</FN.1></XPN.1></PID.5>"
    "<PID.7><TS.1>19800101</TS.1></PID.7><PID.8>F</PID.8><PID.12>-33</PID.12></PID>";
inline const char kFilledOrder[] =
    "<OBR><OBR.1>1</OBR.1><OBR.2><EI.1>PLACER</EI.1></OBR.2><OBR.3><EI.1>FILLER</EI.1></OBR.3>"
    "<OBR.4><CE.1>zavo</CE.1><CE.2>4726</CE.2></OBR.4><OBR.5>R</OBR.5>"
    "<OBR.7><TS.1>20240101</TS.1></OBR.7><OBR.13>CLIN</OBR.13>"
    "<OBR.15><SPS.1><CE.1>SRC</CE.1></SPS.1></OBR.15><OBR.16><XCN.1>DOC</XCN.1></OBR.16>"
    "<OBR.17><XTN.1>555</XTN.1></OBR.17></OBR>";

// The orders of a standard and of a quality control start alike.
inline const char kFixedOrderStart[] =
    "<OBR><OBR.1>1</OBR.1><OBR.2><EI.1>6</EI.1></OBR.2><OBR.3><EI.1>ALT</EI.1></OBR.3>"
    "<OBR.4><CE.1>zavo</CE.1><CE.2>4726</CE.2></OBR.4><OBR.7><TS.1>20060520153045</TS.1></OBR.7>";
// The order of a standard.
inline const std::string kStandardOrder =
    std::string(kFixedOrderStart) +
    "<OBR.9><CQ.1>8</CQ.1></OBR.9><OBR.11>3</OBR.11><OBR.12><CE.1>1</CE.1><CE.2>2</CE.2>"
    "<CE.3>3</CE.3><CE.4>4</CE.4><CE.5>5</CE.5></OBR.12><OBR.13>WATER</OBR.13>"
    "<OBR.14><TS.1>1111</TS.1><TS.2>2222</TS.2><TS.3>3333</TS.3></OBR.14>"
    "<OBR.15><SPS.1><CE.1>20120101</CE.1></SPS.1><SPS.2>20120101</SPS.2>"
    "<SPS.3>20120101</SPS.3></OBR.15><OBR.16><XCN.1>0.00</XCN.1><XCN.2><FN.1>1.00</FN.1>"
    "</XCN.2><XCN.3>2.00</XCN.3></OBR.16><OBR.17><XTN.1>L</XTN.1><XTN.2>L</XTN.2>"
    "<XTN.3>L</XTN.3></OBR.17></OBR>";

inline std::string Framed(const std::string& document) { return "\x0b" + document + "\r\x1c\r"; }

// The MSH segment every XML message starts with, clock masked.
inline std::string Header(const std::string& type, const std::string& event) {
  return "<MSH><MSH.1>|</MSH.1><MSH.2>^~\\&amp;</MSH.2><MSH.3><HD.1>zavo</HD.1></MSH.3>"
         "<MSH.4><HD.1>4726</HD.1></MSH.4><MSH.7><TS.1>TS</TS.1></MSH.7><MSH.9><CM_MSG_TYPE.1>" +
         type + "</CM_MSG_TYPE.1><CM_MSG_TYPE.2>" + event +
         "</CM_MSG_TYPE.2></MSH.9><MSH.10>1</MSH.10><MSH.11><PT.1>P</PT.1></MSH.11>"
         "<MSH.12><VID.1>2.3.1</VID.1></MSH.12><MSH.16>0</MSH.16><MSH.18>ASCII</MSH.18></MSH>";
}

}  // namespace xmltest

#endif  // HL7XML_TESTS_XML_XML_TEST_SUPPORT_H_
