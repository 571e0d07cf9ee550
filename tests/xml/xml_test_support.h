// Helpers of the XML tests: one-line printing, built segments and messages as text, masked clock.
#ifndef HL7XML_TESTS_XML_XML_TEST_SUPPORT_H_
#define HL7XML_TESTS_XML_XML_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cctype>
#include <functional>
#include <string>

#include "HL7XML.h"

namespace xmltest {

inline std::string Compact(const TiXmlNode& node) {
  TiXmlPrinter printer;
  printer.SetIndent("");
  printer.SetLineBreak("");
  node.Accept(&printer);
  return printer.Str();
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
  EXPECT_NE(buffer, nullptr);
  if (buffer == nullptr) return std::string();
  const std::string text = buffer;
  api.HL7XMLDelete(const_cast<char*>(buffer));
  return MaskTimestamps(text);
}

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
