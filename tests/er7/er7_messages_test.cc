// The framed bytes of every ER7 message, the items they carry and the release of their buffers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HL7XML.h"
#include "er7/er7_test_support.h"
#include "support/released_text.h"
#include "support/sample_fixture.h"

namespace {

using er7test::Bars;
using er7test::MaskTimestamps;
using hl7xml_test::FilledSample;

// A built message as text (its buffer released), timestamps masked.
std::string Taken(CHL7XML& api, const char* buffer) {
  return MaskTimestamps(hl7xml_test::Released(api, buffer));
}

// The 0x0B that opens the frame belongs to this text, so an expected message is Header, the other
// segments and kFrameEnd. The type lands in MSH-9 and the control ID in MSH-10.
std::string Header(const std::string& type, const std::string& controlId) {
  return "\x0bMSH|^~\\&|zavo|4726|||<TS>||" + type + "|" + controlId + "|P|2.3.1||||0||ASCII|||\r";
}

// The CR before 0x1C is the end of the last segment and is not repeated here.
const std::string kFrameEnd = "\x1c\r";

// Splits at each CR and drops it. In a framed message the first line still begins with 0x0B, and
// the last line is the single byte 0x1C. Text after the last CR would be left out.
std::vector<std::string> Lines(const std::string& message) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = message.find('\r', start)) != std::string::npos; start = end + 1) {
    lines.push_back(message.substr(start, end - start));
  }
  return lines;
}

// Adds 1 for each line that starts with the prefix. A line shorter than the prefix compares
// unequal, and the header line cannot be counted by "MSH|" because 0x0B stands before it.
int CountLines(const std::string& message, const std::string& prefix) {
  int count = 0;
  for (const std::string& line : Lines(message))
    count += line.compare(0, prefix.size(), prefix) == 0;
  return count;
}

struct MessageRow {
  // The build step is a callable so that it runs in the test's loop, under the row's trace and on
  // the shared api object.
  const char* trace;
  std::function<const char*(CHL7XML&)> build;
  std::string expected;
};

TEST(MessageBuilders, EveryMessageByteForByte) {
  _HL7SamInfo sample = FilledSample();
  sample.ItemCount = 2;
  char controlId[] = "12";
  char code[] = "AE";
  char text[] = "Bad";
  char sampleId[] = "S-1";
  // PID-12 is the last filled field; the 18 bars close the empty fields 13 to 30.
  const std::string patient = "PID|1|EXT|INT|ALT|NAME||19800101|F||||-33|" + Bars(18) + "\r";
  // OBR-17 is the last filled field, and 28 bars close fields 18 to 45.
  const std::string order =
      "OBR|1|PLACER|FILLER|zavo^4726|R||20240101||||||CLIN||SRC|DOC|555|" + Bars(28) + "\r";
  const std::string dsrData =
      "DSP|1||FILLER|||\rDSP|2||PLACER|||\rDSP|3||SRC|||\rDSP|4||NAME|||\rDSP|5||F|||\r"
      "DSP|6||19800101|||\rDSP|7||-33|||\rDSP|8||EXT|||\rDSP|9||INT|||\rDSP|10||ALT|||\r"
      "DSP|11||555|||\rDSP|12||DOC|||\rDSP|13||OBS|||\rDSP|14||CLIN|||\r"
      "DSP|15||20240101|||\rDSP|16||R|||\rDSP|17||2|||\r"
      "DSP|18||GLU^Glucose^AC^5.5^mmol/L^3.9-6.1|||\rDSP|19||UREA^Urea^^7.1^mmol/L^2.5-7.5|||\r";
  // The control ID in MSH-10 comes from the record's filler order number in ORU and DSR and from
  // an argument in the other three. The first argument of the QCK builder shows up nowhere in the
  // message.
  const std::vector<MessageRow> rows = {
      {"ORU^R01", [&](CHL7XML& a) { return a.ORU_R01SAMmsgHL7(sample, 1); },
       Header("ORU^R01", "FILLER") + patient + order +
           "OBX|1|NM|GLU|Glucose|5.5|mmol/L|3.9-6.1|N|||F||AC|20240101||OBS||\r"
           "OBX|2|NM|UREA|Urea|7.1|mmol/L|2.5-7.5|N|||F|||20240101||OBS||\r" +
           kFrameEnd},
      {"ACK", [&](CHL7XML& a) { return a.ACKmsgHL7("R01", controlId, code, text, 207); },
       Header("ACK^R01", "12") + "MSA|AE|12|Bad|||207|\r" + kFrameEnd},
      {"QRY^Q02",
       [&](CHL7XML& a) { return a.QRY_Q02msgHL7(42, sampleId, "20240101", "20240102", "9"); },
       Header("QRY^Q02", "9") + "QRD|<TS>|R|D|42|||RD|S-1|OTH|||T|\r" +
           "QRF|4726|20240101|20240102|||RCT|COR|ALL||\r" + kFrameEnd},
      {"QCK^Q02", [](CHL7XML& a) { return a.QCK_Q02msgHL7("ignored", "9", "NF"); },
       Header("QCK^Q02", "9") + "MSA|AA|9|Message accepted|||0|\rERR|0|\rQAK|SR|NF|\r" + kFrameEnd},
      {"DSR^Q03",
       [&](CHL7XML& a) {
         // The query ID 42 appears twice in this message, in QRD-4 and again in DSC-1.
         return a.DSR_Q03msgHL7(42, "OK", sampleId, sample, "20240101", "20240102");
       },
       Header("DSR^Q03", "FILLER") + "MSA|AA|FILLER|Message accepted|||0|\rERR|0|\r" +
           "QAK|SR|OK|\rQRD|<TS>|R|D|42|||RD|S-1|OTH|||T|\r" +
           "QRF|4726|20240101|20240102|||RCT|COR|ALL||\r" + dsrData + "DSC|42|\r" + kFrameEnd},
  };
  CHL7XML api;
  for (const MessageRow& row : rows) {
    SCOPED_TRACE(row.trace);
    EXPECT_EQ(Taken(api, row.build(api)), row.expected);
  }
}

TEST(MessageBuilders, ResultWithoutItemsIsHeaderPatientAndOrder) {
  CHL7XML api;
  // In a zeroed record the texts are empty but the two numbers are still written as 0, in PID-7
  // and PID-12. The set ID 3 goes to both PID and OBR.
  const _HL7SamInfo empty{};
  EXPECT_EQ(Taken(api, api.ORU_R01SAMmsgHL7(empty, 3)),
            Header("ORU^R01", "") + "PID|3|" + Bars(5) + "0|" + Bars(4) + "0|" + Bars(18) +
                "\rOBR|3|||zavo^4726|" + Bars(41) + "\r" + kFrameEnd);
}

// ItemCount is kept to the 50 entries of Items; below 1 no item is sent.
TEST(MessageBuilders, ItemCountIsClampedToItems) {
  struct Row {
    int itemCount;
    int sent;
  } rows[] = {{0, 0},   {1, 1},        {3, 3},  {50, 50},    {51, 50},
              {75, 50}, {INT_MAX, 50}, {-1, 0}, {INT_MIN, 0}};
  _HL7SamInfo sample = FilledSample();
  for (int i = 0; i < HL7XML_MAX_ITEMS; ++i) {
    // Codes C0 to C49 make each item recognisable, so the last line tells which item was sent last
    // and not just how many were.
    const std::string code = "C" + std::to_string(i);
    hl7xml_test::PutItem(sample.Items[i], code.c_str(), "", "", "", "", "");
  }
  CHL7XML api;
  char sampleId[] = "S";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.itemCount);
    sample.ItemCount = row.itemCount;
    const std::string result = Taken(api, api.ORU_R01SAMmsgHL7(sample, 1));
    const std::string response = Taken(api, api.DSR_Q03msgHL7(1, "OK", sampleId, sample, "", ""));
    EXPECT_EQ(CountLines(result, "OBX|"), row.sent);
    // The 17 sample lines are sent even when no item is.
    EXPECT_EQ(CountLines(response, "DSP|"), 17 + row.sent);
    EXPECT_EQ(Lines(response)[6 + 16], "DSP|17||" + std::to_string(row.sent) + "|||");
    if (row.sent == 0) continue;
    const std::string last = std::to_string(row.sent - 1);
    // MSH, PID and OBR take indexes 0 to 2, so OBX n is at 2 + n. With 3 items sent, index 5 holds
    // set ID 3 and code C2.
    EXPECT_EQ(Lines(result)[2 + row.sent],
              "OBX|" + std::to_string(row.sent) + "|NM|C" + last + "|||||N|||F|||20240101||OBS||");
    EXPECT_EQ(Lines(response)[6 + 16 + row.sent],
              "DSP|" + std::to_string(17 + row.sent) + "||C" + last + "^^^^^|||");
  }
}

// The longest messages: every text field of the record and of its 50 items filled to its width
// without a NUL, every number at its widest; each message is its segment builders' lines joined.
TEST(MessageBuilders, WidestRecordIsItsLinesJoined) {
  auto sample = std::make_unique<_HL7SamInfo>();
  // This also overwrites the integers with the fill byte, so they must be set after it. No NUL is
  // left in any text field, which leaves the field width as the sole end of each text.
  std::memset(sample.get(), 'w', sizeof *sample);
  sample->BirthDate = INT_MIN;
  sample->CountyCode = INT_MIN;
  sample->ItemCount = HL7XML_MAX_ITEMS;
  const _HL7SamInfo& s = *sample;
  auto full = [](std::size_t width) { return std::string(width, 'w'); };
  const std::string filler = full(sizeof s.FillerOrderNo);
  // INT_MIN needs 11 characters, the longest decimal text of an int.
  const std::string widest = "-2147483648";
  // DSP-3 of the sample lines 1 to 17, in their order.
  const std::vector<std::string> sampleData = {filler,
                                               full(sizeof s.PlacerOrderNo),
                                               full(sizeof s.SpecimenSource),
                                               full(sizeof s.PatientName),
                                               full(sizeof s.Sex),
                                               widest,
                                               widest,
                                               full(sizeof s.PatientIdExternal),
                                               full(sizeof s.PatientIdInternal),
                                               full(sizeof s.AlternatePatientId),
                                               full(sizeof s.CallbackPhone),
                                               full(sizeof s.OrderingProvider),
                                               full(sizeof s.ResponsibleObserver),
                                               full(sizeof s.ClinicalInfo),
                                               full(sizeof s.ObservationTime),
                                               full(sizeof s.Priority),
                                               "50"};
  char sampleId[] = "S";
  CHL7XML api;
  // The segments are joined in message order. The segment builders take NUL-terminated text here,
  // while the message builders read the same value from a record field that has no NUL.
  std::string result = api.MSHSegHL7("ORU", "R01", filler.c_str()) + api.PIDSegHL7(s, INT_MIN) +
                       api.OBRSAMSegHL7(s, INT_MIN);
  std::string response = api.MSHSegHL7("DSR", "Q03", filler.c_str()) +
                         api.MSASegHL7(filler.c_str(), "AA", "Message accepted", 0) +
                         api.ERRSegHL7() + api.QAKSegHL7("OK") + api.QRDSegHL7(INT_MIN, sampleId) +
                         api.QRFSegHL7("", "");
  // Line numbers start at 1 and the vector at 0. The builder gets a copy of the text, which
  // std::string ends with a NUL.
  for (int n = 1; n <= 17; ++n) {
    std::string text = sampleData[n - 1];
    response += api.DSPSegHL7SAM(n, &text[0]);
  }
  for (int i = 0; i < HL7XML_MAX_ITEMS; ++i) {
    result += api.OBXSegHL7(s, i);
    response += api.DSPSegHL7Result(18 + i, s.Items[i]);
  }
  std::string pointer = widest;
  response += api.DSCSegHL7(&pointer[0]);
  // The lines and the messages are built at different moments, so both sides are masked; otherwise
  // a clock that moves on a second between them would fail the comparison.
  EXPECT_EQ(Taken(api, api.ORU_R01SAMmsgHL7(s, INT_MIN)), MaskTimestamps(result) + kFrameEnd);
  EXPECT_EQ(Taken(api, api.DSR_Q03msgHL7(INT_MIN, "OK", sampleId, s, "", "")),
            MaskTimestamps(response) + kFrameEnd);
  // Comparing a message with its own segment builders cannot show an error they share, so the PID
  // line is also checked against text put together here.
  EXPECT_EQ(Lines(result)[1], "PID|" + widest + "|" + full(sizeof s.PatientIdExternal) + "|" +
                                  full(sizeof s.PatientIdInternal) + "|" +
                                  full(sizeof s.AlternatePatientId) + "|" +
                                  full(sizeof s.PatientName) + "||" + widest + "|" +
                                  full(sizeof s.Sex) + "||||" + widest + "|" + Bars(18));
}

TEST(MessageBuilders, ResponseWithoutItemsEndsWithTheQueryId) {
  CHL7XML api;
  const _HL7SamInfo empty{};
  char sampleId[] = "";
  const std::vector<std::string> lines =
      Lines(Taken(api, api.DSR_Q03msgHL7(-5, "", sampleId, empty, "", "")));
  // Six lines before the data, 17 sample lines, then DSC and the frame end. The size is asserted
  // because the fixed indexes below rely on it.
  ASSERT_EQ(lines.size(), 6u + 17u + 2u);
  EXPECT_EQ(lines[6 + 16], "DSP|17||0|||");
  EXPECT_EQ(lines[23], "DSC|-5|");
  EXPECT_EQ(lines[24], "\x1c");
}

// Every buffer is the message text, CR and NUL: 0x0B first, CR 0x1C CR last.
TEST(MessageBuilders, FrameAndBufferSize) {
  const _HL7SamInfo sample = FilledSample();
  char text[] = "t";
  const std::vector<std::function<const char*(CHL7XML&)>> builders = {
      [&](CHL7XML& a) { return a.ORU_R01SAMmsgHL7(sample, 1); },
      [&](CHL7XML& a) { return a.ACKmsgHL7("R01", text, text, text, 0); },
      [&](CHL7XML& a) { return a.QRY_Q02msgHL7(1, text, "", "", ""); },
      [](CHL7XML& a) { return a.QCK_Q02msgHL7("", "", ""); },
      [&](CHL7XML& a) { return a.DSR_Q03msgHL7(1, "", text, sample, "", ""); },
  };
  CHL7XML api;
  for (std::size_t i = 0; i < builders.size(); ++i) {
    SCOPED_TRACE(i);
    const char* buffer = builders[i](api);
    ASSERT_NE(buffer, nullptr);
    const std::size_t length = std::strlen(buffer);
    // Four bytes are the opening 0x0B and the three closing ones. A shorter length would make the
    // subtraction below point before the buffer.
    ASSERT_GE(length, 4u);
    EXPECT_EQ(buffer[0], '\x0b');
    EXPECT_EQ(std::string(buffer + length - 3), "\r\x1c\r");
    // The search returns the first 0x1C, so finding it at the second to last byte also proves that
    // none occurs earlier in the message.
    EXPECT_EQ(std::memchr(buffer, '\x1c', length), buffer + length - 2);
    api.HL7XMLDelete(const_cast<char*>(buffer));
  }
}

TEST(MessageBuilders, NullTextsGiveEmptyFields) {
  CHL7XML api;
  // Only the null texts become empty: the caret in MSH-9 and the error number in MSA-6 are still
  // written.
  EXPECT_EQ(Taken(api, api.ACKmsgHL7(nullptr, nullptr, nullptr, nullptr, 1)),
            Header("ACK^", "") + "MSA||||||1|\r" + kFrameEnd);
  EXPECT_EQ(
      Taken(api, api.QCK_Q02msgHL7(nullptr, nullptr, nullptr)),
      Header("QCK^Q02", "") + "MSA|AA||Message accepted|||0|\rERR|0|\rQAK|SR||\r" + kFrameEnd);
  EXPECT_EQ(Taken(api, api.QRY_Q02msgHL7(1, nullptr, nullptr, nullptr, nullptr)),
            Header("QRY^Q02", "") + "QRD|<TS>|R|D|1|||RD||OTH|||T|\rQRF|4726|||||RCT|COR|ALL||\r" +
                kFrameEnd);
}

TEST(MessageBuilders, StandardAndControlResultsAreEmptyConstants) {
  CHL7XML api;
  // These results are compared but not handed to HL7XMLDelete, unlike the built messages.
  EXPECT_STREQ(api.ORU_R01STDmsgHL7(), "");
  EXPECT_STREQ(api.ORU_R01QCmsgHL7(), "");
}

TEST(MessageBuilders, BufferOutlivesItsBuilderAndIsReleasedElsewhere) {
  const char* buffer;
  {
    CHL7XML builder;
    buffer = builder.QCK_Q02msgHL7("", "1", "OK");
    CHL7XML other;
    // The builder is overwritten by another object and both are destroyed at the end of the block,
    // so a buffer tied to either object's lifetime would be gone before it is read.
    builder = other;
  }
  ASSERT_NE(buffer, nullptr);
  // The first ten characters end before the timestamp, so the clock has no effect on them.
  EXPECT_EQ(MaskTimestamps(buffer).substr(0, 10), "\x0bMSH|^~\\&|");
  CHL7XML releaser;
  releaser.HL7XMLDelete(const_cast<char*>(buffer));
}

TEST(MessageBuilders, CallerRecordIsUnchanged) {
  CHL7XML api;
  _HL7SamInfo sample = FilledSample();
  // A count above 50 makes the builders clamp. One that wrote the clamped value back into the
  // caller's record would be caught by the byte comparison below.
  sample.ItemCount = 75;
  const _HL7SamInfo before = sample;
  char sampleId[] = "S";
  api.HL7XMLDelete(const_cast<char*>(api.ORU_R01SAMmsgHL7(sample, 1)));
  api.HL7XMLDelete(const_cast<char*>(api.DSR_Q03msgHL7(1, "", sampleId, sample, "", "")));
  EXPECT_EQ(std::memcmp(&before, &sample, sizeof sample), 0);
}

}  // namespace
