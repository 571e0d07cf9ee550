// The sample readers that say what the record could not keep: the same record as the members,
// and a note for each value cut to its field and for the items beyond 50.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "HL7XML.h"
#include "hl7_message.h"
#include "hl7_read.h"
#include "hl7_record.h"

namespace {

using hl7::ReadReport;

// Selects which pair of readers Read compares: a reporting function of namespace hl7 and the
// CHL7XML member of the same name.
enum class Reader { kEr7, kDsrXml, kOruXml };

// The list sizes are compared before the loop, so index i is valid in both lists. The order of the
// cut values counts too: the same notes in another order make the reports differ.
bool SameReport(const ReadReport& a, const ReadReport& b) {
  if (a.items != b.items || a.itemsStored != b.itemsStored || a.itemsIn != b.itemsIn ||
      a.cutValues.size() != b.cutValues.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.cutValues.size(); ++i) {
    const hl7::CutValue &x = a.cutValues[i], &y = b.cutValues[i];
    if (x.field != y.field || x.path != y.path || x.value != y.value || x.capacity != y.capacity) {
      return false;
    }
  }
  return true;
}

// ParseHL7 of the parsed message reads what ParseHL7 of the text it was parsed from reads.
void ExpectTheModelReadsAsTheText(const std::string& message) {
  const std::optional<hl7::Message> parsed = hl7::Message::parse(message);
  // A text that Message::parse refuses ends the check without a failure, so a caller that relies
  // on the comparison has to assert first that the text parses.
  if (!parsed) return;
  _HL7SamInfo fromText{}, fromModel{};
  ReadReport textReport, modelReport;
  // Both counters start from the same value other than zero, so a reader that sets its counter and
  // one that leaves it alone end up apart.
  int a = 7, b = 7;
  EXPECT_EQ(hl7::ParseHL7(message.c_str(), fromText, a, textReport),
            hl7::ParseHL7(*parsed, fromModel, b, modelReport));
  EXPECT_EQ(a, b);
  // Comparing bytes also catches text left behind a terminator, which a comparison of strings
  // would miss.
  EXPECT_EQ(std::memcmp(&fromText, &fromModel, sizeof fromText), 0);
  EXPECT_TRUE(SameReport(textReport, modelReport));
}

// The record and the report of the reporting reader; the record is checked against the
// member's, byte for byte.
ReadReport Read(Reader reader, const std::string& message) {
  _HL7SamInfo reported{}, plain{};
  ReadReport report;
  // The member XML readers get a writable copy, so the message itself stays out of their reach.
  // The range begin to end leaves out the terminator, hence the push_back.
  std::vector<char> text(message.begin(), message.end());
  text.push_back('\0');
  CHL7XML hl7;
  switch (reader) {
    case Reader::kEr7: {
      int a = 7, b = 7;
      EXPECT_EQ(hl7::ParseHL7(message.c_str(), reported, a, report),
                hl7.ParseHL7(message.c_str(), plain, b));
      EXPECT_EQ(a, b);
      // Each ER7 message of the tables below is thereby also read through hl7::Message, without
      // rows of its own.
      ExpectTheModelReadsAsTheText(message);
      break;
    }
    case Reader::kDsrXml:
      EXPECT_EQ(hl7::GetDSRQ03XML(message.c_str(), reported, report),
                hl7.GetDSRQ03XML(text.data(), plain));
      break;
    // No return values are compared for this reader; the comparison of the two records after the
    // switch is what checks it.
    case Reader::kOruXml:
      hl7::GetORUR01XML(message.c_str(), reported, report);
      hl7.GetORUR01XML(text.data(), plain);
      break;
  }
  EXPECT_EQ(std::memcmp(&reported, &plain, sizeof plain), 0);
  return report;
}

// Both headers end in a carriage return, so segments can be appended directly. They differ in
// MSH-9, the message type.
const std::string kOruHeader = "MSH|^~\\&|LIS|LAB|||20240101||ORU^R01|S1|P|2.3.1\r";
const std::string kDsrHeader = "MSH|^~\\&|LIS|LAB|||20240101||DSR^Q03|S1|P|2.3.1\r";
// Longer than the 49 characters PatientName holds, so a reader has to cut it there and note the
// cut.
const std::string kName60(60, 'n');

std::string Obx(int count) {
  std::string segments;
  for (int i = 1; i <= count; ++i) segments += "OBX|" + std::to_string(i) + "|NM|GLU|x|5.4\r";
  return segments;
}

std::string DspItems(int count, int firstLine) {
  std::string segments;
  for (int i = 0; i < count; ++i) {
    segments += "DSP|" + std::to_string(firstLine + i) + "||GLU^Glucose^^^^\r";
  }
  return segments;
}

std::string XmlDsr(int items) {
  std::string xml = "<DSR_Q03><MSH><MSH.9><CM_MSG_TYPE.1>DSR</CM_MSG_TYPE.1></MSH.9></MSH>";
  for (int line = 1; line <= 17 + items; ++line) {
    xml += "<DSP><DSP.1>" + std::to_string(line) + "</DSP.1><DSP.3>";
    xml += line <= 17 ? "<TX.1>" + (line == 4 ? kName60 : std::string("1")) + "</TX.1>"
                      : "<CE.1>GLU</CE.1><CE.2>Glucose</CE.2>";
    xml += "</DSP.3></DSP>";
  }
  return xml + "</DSR_Q03>";
}

// Entry i of fields and entry i of paths describe the same cut value. Both lists empty means that
// the report has to be complete.
struct CutRow {
  const char* what;
  Reader reader;
  std::string message;
  std::vector<std::string> fields;  // of the cut values, in message order
  std::vector<std::string> paths;
};

TEST(ReadReport, NamesEveryValueCutToItsField) {
  // A path gives the segment's occurrence from the second on, counted from 1, while Items counts
  // from 0: the second OBX fills Items[1] and is noted as OBX[2]-5. Components follow a dot, as in
  // DSP[2]-3.4. The eleven bars after OBX-5 lead to OBX-16, whose observer is noted once for each
  // OBX although the record has one such field.
  const CutRow rows[] = {
      {"nothing cut", Reader::kEr7, kOruHeader + "PID|1||P1||Doe\r" + Obx(2), {}, {}},
      {"a patient name",
       Reader::kEr7,
       kOruHeader + "PID|1||P1||" + kName60 + "\r",
       {"PatientName"},
       {"PID-5"}},
      {"the second OBX's value",
       Reader::kEr7,
       kOruHeader + Obx(1) + "OBX|2|NM|GLU|x|12345678901234\r",
       {"Items[1].ResultValue"},
       {"OBX[2]-5"}},
      {"the observer of each OBX",
       Reader::kEr7,
       kOruHeader + "OBX|1|NM|GLU|x|5" + std::string(11, '|') + kName60 + "\rOBX|2|NM|GLU|x|5" +
           std::string(11, '|') + kName60 + "\r",
       {"ResponsibleObserver", "ResponsibleObserver"},
       {"OBX-16", "OBX[2]-16"}},
      {"a DSR sample line",
       Reader::kEr7,
       kDsrHeader + "DSP|1||" + std::string(31, 'f') + "\r",
       {"FillerOrderNo"},
       {"DSP-3"}},
      {"a DSR item component",
       Reader::kEr7,
       kDsrHeader + "DSP|1||F\rDSP|18||GLU^Glucose^^12345678901234^^\r",
       {"Items[0].ResultValue"},
       {"DSP[2]-3.4"}},
      {"an XML name's component",
       Reader::kOruXml,
       "<ORU_R01><PID><PID.5><XPN.1><FN.1>" + kName60 + "</FN.1></XPN.1></PID.5></PID></ORU_R01>",
       {"PatientName"},
       {"PID-5.1.1"}},
      {"an XML OBX value",
       Reader::kOruXml,
       "<ORU_R01><OBX><OBX.1>1</OBX.1></OBX><OBX><OBX.1>2</OBX.1><OBX.5>12345678901234</OBX.5>"
       "</OBX></ORU_R01>",
       {"Items[1].ResultValue"},
       {"OBX[2]-5"}},
      {"an XML DSR line", Reader::kDsrXml, XmlDsr(0), {"PatientName"}, {"DSP[4]-3"}},
  };
  for (const CutRow& row : rows) {
    SCOPED_TRACE(row.what);
    const ReadReport report = Read(row.reader, row.message);
    std::vector<std::string> fields, paths;
    for (const hl7::CutValue& cut : report.cutValues) {
      fields.push_back(cut.field);
      paths.push_back(cut.path);
    }
    EXPECT_EQ(fields, row.fields);
    EXPECT_EQ(paths, row.paths);
    // No row goes beyond 50 items, so completeness depends here on the cut values alone.
    EXPECT_EQ(report.complete(), row.fields.empty());
  }
}

// The note holds the 60 characters received, not the 49 stored, so that its report line can show
// both.
TEST(ReadReport, KeepsTheWholeValueAndWhatWasStored) {
  const ReadReport report = Read(Reader::kEr7, kOruHeader + "PID|1||P1||" + kName60 + "\r");
  ASSERT_EQ(report.cutValues.size(), 1u);
  EXPECT_EQ(report.cutValues[0].value, kName60);
  EXPECT_EQ(report.cutValues[0].capacity, 49u);
  EXPECT_EQ(
      hl7::reportLines(report),
      std::vector<std::string>{"PID-5 \"" + kName60 + "\" stored as \"" + std::string(49, 'n') +
                               "\": its record field holds 49 characters"});
}

struct ItemsRow {
  const char* what;
  Reader reader;
  std::string message;
  int items;
  // The last line of reportLines, not the whole of it; a report may have lines for cut values
  // before it.
  const char* line;  // "" for none
};

TEST(ReadReport, CountsTheItemsBeyondFifty) {
  // 50 is the highest count that still gives a complete report. The wording follows the message:
  // OBX segments for a result, item lines for a response.
  const ItemsRow rows[] = {
      {"50 OBX", Reader::kEr7, kOruHeader + Obx(50), 50, ""},
      {"60 OBX", Reader::kEr7, kOruHeader + Obx(60), 60,
       "60 OBX segments, 50 stored: a record holds 50 items"},
      {"51 DSP item lines", Reader::kEr7, kDsrHeader + DspItems(51, 18), 51,
       "51 item lines, 50 stored: a record holds 50 items"},
      {"52 XML item lines", Reader::kDsrXml, XmlDsr(52), 52,
       "52 item lines, 50 stored: a record holds 50 items"},
      {"55 XML OBX", Reader::kOruXml,
       [] {
         std::string xml = "<ORU_R01>";
         for (int i = 0; i < 55; ++i) xml += "<OBX><OBX.1>1</OBX.1></OBX>";
         return xml + "</ORU_R01>";
       }(),
       55, "55 OBX segments, 50 stored: a record holds 50 items"},
  };
  for (const ItemsRow& row : rows) {
    SCOPED_TRACE(row.what);
    const ReadReport report = Read(row.reader, row.message);
    EXPECT_EQ(report.items, row.items);
    // items counts what the message had and itemsStored what the record took: 60 OBX give 60 and
    // 50.
    EXPECT_EQ(report.itemsStored, row.items > 50 ? 50 : row.items);
    const std::vector<std::string> lines = hl7::reportLines(report);
    if (*row.line == '\0') {
      EXPECT_TRUE(report.complete());
    } else {
      // Calling back() on an empty vector is undefined, so the test has to stop here if there are
      // no lines.
      ASSERT_FALSE(lines.empty());
      // The items line comes last: the row of 52 XML item lines also has a line for the name cut
      // in DSP 4.
      EXPECT_EQ(lines.back(), row.line);
    }
  }
}

TEST(ReadReport, StartsEmptyOnEveryCall) {
  ReadReport report;
  // Leftovers of an earlier call: they have to be gone even though the reader refuses the ADT
  // message and returns false.
  report.items = 99;
  report.cutValues.push_back({"x", "y", "z", 1});
  _HL7SamInfo sample{};
  int continuation = 0;
  EXPECT_FALSE(hl7::ParseHL7("MSH|^~\\&|||||||ADT^A01|1\r", sample, continuation, report));
  EXPECT_TRUE(report.complete());
  EXPECT_EQ(report.items, 0);
  report.items = 99;
  EXPECT_FALSE(hl7::ParseHL7(nullptr, sample, continuation, report));
  EXPECT_TRUE(report.complete());
  // The flag is cleared as well, on the path where there is no message to read.
  report.notesLost = true;
  EXPECT_FALSE(hl7::ParseHL7(nullptr, sample, continuation, report));
  EXPECT_FALSE(report.notesLost);
}

// Notes lost to a lack of memory leave no report that reads as complete.
TEST(ReadReport, SaysWhenNotesWereLost) {
  ReadReport report;
  // Set by hand in an otherwise empty report, so the flag alone has to make complete() false and
  // give exactly one line.
  report.notesLost = true;
  EXPECT_FALSE(report.complete());
  EXPECT_EQ(hl7::reportLines(report),
            std::vector<std::string>{
                "more values may have been cut: memory ran out while they were noted"});
}

// The parsed message's reader cuts at "|" as the text's does, whatever else the message is.
TEST(ReadReport, AParsedMessageReadsAsItsText) {
  const std::string oru =
      kOruHeader + "PID|1||P-1||" + kName60 + "^J||19800101|F\r" + "OBR|1|F-1|F-2|GLU\r" + Obx(3);
  std::string lineFeeds = oru;
  for (char& c : lineFeeds) c = c == '\r' ? '\n' : c;
  // The rows vary line ends, framing, a leading byte order mark, blank segments and the field
  // separator. What is checked is that both readings agree, not that either of them succeeds.
  const std::string rows[] = {
      oru,
      lineFeeds,
      "\x0b" + oru + "\x1c\r",
      "\xef\xbb\xbf" + oru,
      "\r\n" + oru + "\r\r\n",
      kOruHeader + "\r\rPID|1\r  \rOBX||||x\r",
      "MSH#^~\\&#LIS#LAB###20240101##ORU^R01#S1#P#2.3.1\rPID#1##P-1\r" + Obx(2),
      kDsrHeader + "MSA|AA|S1\rDSP|1||P-1\rDSP|2||" + kName60 + "\rDSC|12\r",
      kOruHeader + Obx(60),
  };
  for (const std::string& row : rows) {
    SCOPED_TRACE(row.substr(0, 60));
    // Without this the helper would return early on a text that does not parse, and the row would
    // pass unchecked.
    ASSERT_TRUE(hl7::Message::parse(row).has_value());
    ExpectTheModelReadsAsTheText(row);
  }
  _HL7SamInfo sample{};
  int continuation = 0;
  ReadReport report;
  EXPECT_FALSE(hl7::ParseHL7(hl7::Message(), sample, continuation, report));  // no message
}

TEST(RecordFields, AreTheRecordsFieldsByName) {
  EXPECT_EQ(hl7::sampleFields().size(), 17u);
  EXPECT_EQ(hl7::itemFields().size(), 6u);
  const hl7::RecordField* name = hl7::findSampleField("PatientName");
  ASSERT_NE(name, nullptr);
  // Offset and width are compared with the struct itself, so a change to the record that the table
  // does not follow fails here.
  EXPECT_EQ(name->offset, offsetof(_HL7SamInfo, PatientName));
  EXPECT_EQ(name->width, sizeof(_HL7SamInfo::PatientName));
  EXPECT_EQ(hl7::capacityOf(*name), 49u);
  // kSampleLineCount is a count, so the last sample line is at that index less one.
  EXPECT_STREQ(hl7::sampleFields().begin()[hl7::kSampleLineCount - 1].name, "ItemCount");
  EXPECT_EQ(hl7::findItemField("Units")->offset, offsetof(_HL7ItemInfo, Units));
  EXPECT_EQ(hl7::findItemField("PatientName"), nullptr);
  std::string error;
  // With index -1 the error names the field alone; with an index, as 4 for Units below, it puts
  // Items[4] before the name. BirthDate passes with 100 characters: no text width is applied to
  // it.
  EXPECT_TRUE(hl7::fitsField(*name, 49, -1, &error));
  EXPECT_FALSE(hl7::fitsField(*name, 60, -1, &error));
  EXPECT_EQ(error, "PatientName: 60 characters, the field holds 49");
  EXPECT_FALSE(hl7::fitsField(*hl7::findItemField("Units"), 20, 4, &error));
  EXPECT_EQ(error, "Items[4].Units: 20 characters, the field holds 19");
  EXPECT_TRUE(hl7::fitsField(*hl7::findSampleField("BirthDate"), 100));
  EXPECT_TRUE(hl7::fitsItems(50));
  EXPECT_FALSE(hl7::fitsItems(51, &error));
  EXPECT_EQ(error, "Items: 51 items, a record holds 50");
}

}  // namespace
