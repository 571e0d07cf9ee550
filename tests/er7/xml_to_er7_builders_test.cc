// XML2HL7 on every message the XML builders write: the ER7 text stays what the recorded file
// holds (the clock of MSH.7 and QRD.1 masked), so that placing values by number changes nothing
// the library itself writes.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "HL7XML.h"
#include "support/sample_fixture.h"
#include "xml/xml_test_support.h"

namespace {

using hl7xml_test::FilledSample;

// Control bytes and the backslash shown as C escapes, one message a line.
std::string Visible(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    // Doubling the backslash keeps the output unambiguous: the byte 0x1c is shown as \x1c, while
    // the four typed characters \x1c are shown as \\x1c.
    if (c == '\\') {
      shown += "\\\\";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      shown += "\\x";
      // High half first, then the low half: a carriage return, 0x0d, gives "0" and "d".
      shown += kHex[(c >> 4) & 0xf];
      shown += kHex[c & 0xf];
    } else {
      shown += c;
    }
  }
  return shown;
}

// A record whose texts hold delimiters, blanks and XML markup.
_HL7SamInfo DelimiterSample() {
  _HL7SamInfo sample =
      hl7xml_test::SampleOf({"A|B", "P^1", "S~2", "Doe^  Jane", "F", 19800101, 7, "E&1", "I\\1",
                             "A<1>", "", "Dr \"X\"", "O'B", "two  blanks ", "20240101", "R"});
  hl7xml_test::PutItem(sample.Items[0], "G|1", "Glu^cose", "A~C", "5&5", "mmol\\L", " 3-6 ");
  sample.ItemCount = 1;
  return sample;
}

// Pairs a builder call with the heading its output gets in the recorded file.
struct Built {
  const char* name;
  std::function<const char*(CHL7XML&)> build;
};

std::vector<Built> Messages() {
  // Static, so the captureless lambdas may name the arrays and still find them after Messages has
  // returned.
  static char sampleId[] = "S-1";
  static char empty[] = "";
  std::vector<Built> messages = {
      {"ORU_R01STD", [](CHL7XML& api) { return api.ORU_R01STDmsgXML(); }},
      {"ORU_R01QC", [](CHL7XML& api) { return api.ORU_R01QCmsgXML(); }},
      {"ACK R01", [](CHL7XML& api) { return api.ACKmsgXML("R01"); }},
      {"ACK empty event", [](CHL7XML& api) { return api.ACKmsgXML(""); }},
      {"QRY_Q02", [](CHL7XML& api) { return api.QRY_Q02msgXML(7, sampleId, "T1", "T2"); }},
      {"QRY_Q02 empty", [](CHL7XML& api) { return api.QRY_Q02msgXML(0, empty, "", ""); }},
      {"QCK_Q02", [](CHL7XML& api) { return api.QCK_Q02msgXML("Q02", "OK"); }},
      {"QCK_Q02 empty", [](CHL7XML& api) { return api.QCK_Q02msgXML("", ""); }},
  };
  struct Record {
    const char* name;
    _HL7SamInfo sample;
  };
  _HL7SamInfo filledThree = FilledSample();
  hl7xml_test::PutNumberedItems(filledThree, 3);
  _HL7SamInfo filledFifty = FilledSample();
  hl7xml_test::PutNumberedItems(filledFifty, 50);
  const Record records[] = {{"zero", _HL7SamInfo{}},
                            {"filled", FilledSample()},
                            {"three items", filledThree},
                            {"fifty items", filledFifty},
                            {"delimiters", DelimiterSample()}};
  // Each record adds two messages under the same name, the ORU_R01 first and the DSR_Q03 second.
  // With the 8 above that makes 18, and the recorded file depends on this order.
  for (const Record& record : records) {
    // The lambdas capture this copy by value, because `records` is gone by the time they run.
    const _HL7SamInfo sample = record.sample;
    messages.push_back(
        {record.name, [sample](CHL7XML& api) { return api.ORU_R01SAMmsgXML(sample, 1); }});
    messages.push_back({record.name, [sample](CHL7XML& api) {
                          return api.DSR_Q03msgXML(3, "OK", sampleId, sample, "T1", "T2");
                        }});
  }
  return messages;
}

std::string RecordedFile() {
  // Binary mode keeps line ends as stored. If the file cannot be opened, the result is an empty
  // string and the comparison fails.
  std::ifstream in(HL7XML_ER7_TEST_DATA "/xml2hl7_builders.txt", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The outputs are joined into one text, so a single comparison covers the messages and their
// order.
TEST(XML2HL7, EveryBuiltMessageComesBackAsRecorded) {
  CHL7XML api;
  std::string encoded;
  for (const Built& message : Messages()) {
    const std::string xml = xmltest::Taken(api, message.build(api));
    encoded += std::string(message.name) + "\n" + Visible(api.XML2HL7(xml)) + "\n";
  }
  const std::string recorded = RecordedFile();
  EXPECT_EQ(encoded, recorded);
  // EXPECT_EQ does not leave the test, so on a mismatch this still runs and drops the new text in
  // the working directory, ready to be compared with the recorded file.
  if (encoded != recorded) std::ofstream("xml2hl7_builders.actual.txt") << encoded;
}

}  // namespace
