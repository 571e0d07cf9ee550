// Hostile input through every reader, XML2HL7, the general encoder and the converter: each row
// states the answers expected; none may crash, hang, grow memory without bound or write outside
// a record.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "HL7XML.h"
#include "hl7/xml_encoder.h"
#include "hl7_convert.h"
#include "support/scratch_directory.h"

namespace {

using hl7xml_test::ScratchDirectory;

// A record with guard bytes after it: a reader that writes past the record changes them.
struct GuardedSample {
  _HL7SamInfo sample;
  char guard[64];

  GuardedSample() {
    std::memset(&sample, 0x5a, sizeof sample);
    std::memset(guard, 0x33, sizeof guard);
  }
  bool Sound() const {
    for (const char c : guard) {
      if (c != 0x33) return false;
    }
    return sample.ItemCount >= 0 && sample.ItemCount <= HL7XML_MAX_ITEMS &&
           TextsEnd(sample.FillerOrderNo) && TextsEnd(sample.PatientName) &&
           TextsEnd(sample.ClinicalInfo) && TextsEnd(sample.Priority) && ItemsEnd();
  }

 private:
  template <std::size_t N>
  static bool TextsEnd(const char (&field)[N]) {
    return std::memchr(field, '\0', N) != nullptr;
  }
  bool ItemsEnd() const {
    for (const _HL7ItemInfo& item : sample.Items) {
      if (!TextsEnd(item.ItemCode) || !TextsEnd(item.ReferenceRange)) return false;
    }
    return true;
  }
};

// What the library answers for one text.
struct Answers {
  bool parsed;            // ParseHL7
  int items;              // ItemCount after ParseHL7
  int xmlItems;           // the larger ItemCount of GetDSRQ03XML and GetORUR01XML
  int converted;          // the conversion: 0 a document, 1 none
  bool response = false;  // GetDSRQ03XML
  bool operator==(const Answers& other) const {
    return parsed == other.parsed && items == other.items && xmlItems == other.xmlItems &&
           converted == other.converted && response == other.response;
  }
};

std::ostream& operator<<(std::ostream& out, const Answers& a) {
  return out << "{parsed " << a.parsed << ", items " << a.items << ", xmlItems " << a.xmlItems
             << ", converted " << a.converted << ", response " << a.response << "}";
}

// The dictionary a row converts with.
enum class Dictionary { kShipped, kLooping, kWide, kMissing, kUnreadable };

// The fields the test messages need, then PID.1 of type, which the caller defines.
std::string DictionaryWith(const std::string& type) {
  return "ORU_R01 (MSH,PID)\nMSH (MSH.1,MSH.2,MSH.3,MSH.4,MSH.5,MSH.6,MSH.7,MSH.8,MSH.9)\n"
         "MSH.1 %ST\nMSH.2 %ST\nMSH.3 %ST\nMSH.4 %ST\nMSH.5 %ST\nMSH.6 %ST\nMSH.7 %ST\n"
         "MSH.8 %ST\nMSH.9 %ST\nPID (PID.1)\nPID.1 %L\n%ST (#PCDATA)\n" +
         type;
}

// A type of 2000 components, each of that type: a walk bounded by shape alone would take hours.
std::string WideType() {
  std::string model = "%L (L.1";
  std::string components = "L.1 %L\n";
  for (int n = 2; n <= 2000; ++n) {
    model += ",L." + std::to_string(n);
    components += "L." + std::to_string(n) + " %L\n";
  }
  return model + ")\n" + components;
}

struct Row {
  const char* what;
  std::optional<std::string> text;  // none: a null pointer
  Answers expected;
  Dictionary dictionary = Dictionary::kShipped;
};

std::string DictionaryDirectory(Dictionary dictionary, const ScratchDirectory& scratch) {
  switch (dictionary) {
    case Dictionary::kShipped:
      return ".";               // the test's folder holds the shipped dictionary
    case Dictionary::kLooping:  // a type that contains itself
      scratch.write("hl7v2xml.dat", DictionaryWith("%L (L.1,L.2)\nL.1 %L\nL.2 %L\n"));
      return scratch.path().string();
    case Dictionary::kWide:
      scratch.write("hl7v2xml.dat", DictionaryWith(WideType()));
      return scratch.path().string();
    case Dictionary::kMissing:
      return (scratch.path() / "none").string();
    case Dictionary::kUnreadable:
      std::filesystem::create_directories(scratch.path() / "hl7v2xml.dat");  // not a file
      return scratch.path().string();
  }
  return ".";
}

// Runs every reader on text (a null pointer without one; the empty string where a member takes
// a string); each must leave its record sound.
Answers ReadEverywhere(const std::optional<std::string>& given, Dictionary dictionary) {
  CHL7XML api;
  const std::string text = given.value_or("");
  std::string copy = text;
  char* message = given ? &copy[0] : nullptr;
  Answers answers{};
  GuardedSample er7;
  int continuation = 0;
  answers.parsed = api.ParseHL7(message, er7.sample, continuation);
  answers.items = er7.sample.ItemCount;
  EXPECT_TRUE(er7.Sound());
  char controlId[HL7XML_ACK_TEXT_CAPACITY] = "", code[HL7XML_ACK_TEXT_CAPACITY] = "",
       ackText[HL7XML_ACK_TEXT_CAPACITY] = "";
  int error = 0;
  api.GetACKHL7(message, controlId, code, ackText, error);
  std::string a, b, c, d;
  api.GetQAKHL7(message, a, b);
  api.GetQRYQ02HL7(message, a, b, c, d);
  api.HL7XMLDelete(const_cast<char*>(api.GetHL7MessageType(message)));
  GuardedSample response, result;
  answers.response = api.GetDSRQ03XML(message, response.sample);
  api.GetORUR01XML(message, result.sample);
  EXPECT_TRUE(response.Sound());
  EXPECT_TRUE(result.Sound());
  answers.xmlItems = std::max(response.sample.ItemCount, result.sample.ItemCount);
  api.GetQAK(message, a);
  api.GetQRYQ02XML(message, a, b, c);
  api.XML2HL7(text);
  std::string encoded, refusal;
  const bool encodedWhole = hl7::encodeER7(text, encoded, refusal);
  EXPECT_EQ(encodedWhole, !encoded.empty());
  EXPECT_EQ(encodedWhole, refusal.empty());
  ScratchDirectory scratch;
  hl7::ConversionOptions options;
  options.echo = false;
  options.dictionaryDirectory = DictionaryDirectory(dictionary, scratch);
  std::string xml;
  answers.converted = hl7::convertER7(text, xml, options);
  EXPECT_EQ(xml.empty(), answers.converted == 1);
  return answers;
}

std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\r") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

const std::string kOruHeader = "MSH|^~\\&|LIS|F|A|B|20240101||ORU^R01|1|P|2.3.1";
const std::string kDsrHeader = "MSH|^~\\&|LIS|F|A|B|20240101||DSR^Q03|1|P|2.3.1";

std::string Observations(int count) {
  std::string lines;
  for (int i = 1; i <= count; ++i) {
    lines += "OBX|" + std::to_string(i) + "|NM|GLU^Glucose||5.6|mmol/L|3.9-6.1|N|||F\r";
  }
  return lines;
}

std::string DisplayLines(int count) {
  std::string lines;
  for (int n = 1; n <= count; ++n) {
    lines += "DSP|" + std::to_string(n) + "||" + (n < 18 ? "v" : "C^N") + "|||\r";
  }
  return lines;
}

// Every field of every segment the readers take, far longer than any record field.
std::string OverLongFields(const std::string& header, const std::vector<std::string>& segments) {
  const std::string value(5000, 'L');
  std::string text = header + "\r";
  for (const std::string& segment : segments) {
    text += segment;
    for (int field = 1; field <= 20; ++field) text += "|" + value;
    text += "\r";
  }
  return text;
}

std::string Nested(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "<ORU_R01>";
  return text;
}

TEST(HostileInput, EveryReaderAnswersSoundly) {
  const std::string oru = Lines({kOruHeader, "PID|1||P1||Doe^Jane||19750412|F"}) + Observations(2);
  const std::vector<Row> rows = {
      {"over-long values in every ORU^R01 field",
       OverLongFields(kOruHeader, {"PID", "OBR", "OBX"}),
       {true, 1, 0, 0}},
      {"over-long values in every DSR^Q03 field",
       OverLongFields(kDsrHeader, {"MSA", "QRD", "QRF", "DSP", "DSC"}),
       {true, 0, 0, 0}},
      {"60 OBX", Lines({kOruHeader}) + Observations(60), {true, 50, 0, 0}},
      {"200 DSP lines", Lines({kDsrHeader}) + DisplayLines(200), {true, 50, 0, 0}},
      {"200 XML DSP lines",
       "<DSR_Q03>" +
           [] {
             std::string lines;
             for (int n = 1; n <= 200; ++n) {
               lines += "<DSP><DSP.1>" + std::to_string(n) +
                        "</DSP.1><DSP.3><CE.1>C</CE.1></DSP.3></DSP>";
             }
             return lines;
           }() +
           "</DSR_Q03>",
       {false, 0, 50, 1, true}},
      // GetDSRQ03XML reads only a DSR_Q03 element that the XML library read to its end.
      {"garbage", "garbage", {false, 0, 0, 1}},
      {"a null pointer", std::nullopt, {false, 0, 0, 1}},
      {"an unclosed DSR_Q03",
       "<DSR_Q03><DSP><DSP.1>1</DSP.1><DSP.3><CE.1>C</CE.1></DSP.3></DSP>",
       {false, 0, 0, 1}},
      {"text before the DSR_Q03",
       "x<DSR_Q03><DSP><DSP.1>1</DSP.1></DSP></DSR_Q03>",
       {false, 0, 0, 1}},
      {"a DSR_Q03 of 17 MiB",
       "<DSR_Q03><DSP><DSP.1>1</DSP.1><DSP.3>" + std::string(17 << 20, 'v') +
           "</DSP.3></DSP></DSR_Q03>",
       {false, 0, 0, 1}},
      // The ER7 readers see the text up to the NUL; the conversion stops at the first control
      // byte and hands over the closed document up to there.
      {"NUL mid-text", oru.substr(0, 60) + std::string(1, '\0') + oru.substr(60), {true, 0, 0, 0}},
      {"control bytes mid-text",
       Lines({kOruHeader,
              "PID|1||P\x01\x1a"
              "1||Doe\x7f"}),
       {true, 0, 0, 0}},
      {"only a frame", "\x0b\x1c\r", {false, 0, 0, 1}},
      {"the empty text", "", {false, 0, 0, 1}},
      {"a 50 MB text",
       Lines({kOruHeader, "PID|1||P1||" + std::string(50 << 20, 'N')}),
       {true, 0, 0, 1}},
      {"a truncated MSH", "MSH|^~", {false, 0, 0, 1}},
      {"# as the field separator",
       "MSH#^~\\&#LIS#F#A#B#20240101##ORU^R01#1#P#2.3.1\r",
       {false, 0, 0, 0}},
      {"* as the field separator",
       "MSH*^~\\&*LIS*F*A*B*20240101**ORU^R01*1*P*2.3.1\r",
       {false, 0, 0, 0}},
      {"LF-only lines",
       Lines({kOruHeader, "PID|1||P1"}, "\n") + "OBX|1|NM|GLU||5.6\n",
       {true, 1, 0, 0}},
      {"CR LF lines",
       Lines({kOruHeader, "PID|1||P1"}, "\r\n") + "OBX|1|NM|GLU||5.6\r\n",
       {true, 1, 0, 0}},
      {"XML nested 100,000 deep", Nested(100000), {false, 0, 0, 1}},
      {"XML entity expansion",
       "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
       "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><ORU_R01><OBX><OBX.1>1</OBX.1><OBX.5>&b;&b;</OBX.5>"
       "</OBX></ORU_R01>",
       {false, 0, 0, 1}},  // the DOM library reads no document type: nothing is expanded
      // The nesting bound stops the walk; what was converted before it is handed over.
      {"a looping dictionary", oru, {true, 2, 0, 0}, Dictionary::kLooping},
      {"a wide dictionary", oru, {true, 2, 0, 0}, Dictionary::kWide},
      {"a missing dictionary", oru, {true, 2, 0, 1}, Dictionary::kMissing},
      {"an unreadable dictionary", oru, {true, 2, 0, 1}, Dictionary::kUnreadable},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(ReadEverywhere(row.text, row.dictionary), row.expected);
  }
}

}  // namespace
