// The ER7 readers of the exported class on hand-made messages, as another system would send them.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "HL7XML.h"
#include "support/sample_description.h"
#include "support/sample_fixture.h"

namespace {

using hl7xml_test::Describe;
using hl7xml_test::PutItem;
using hl7xml_test::SameBytes;

// Segment lines joined, each ended by end.
std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\r") {
  // The end follows the last line too, so Lines({"A", "B"}) gives "A\rB\r". A message whose last
  // segment has no end is built by appending that segment after the call, as in Lines({"X|1"}) +
  // "MSA|AA".
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// The bar after MSH counts as MSH-1, so the encoding characters are MSH-2, type lands in MSH-9,
// the control ID 77 in MSH-10 and acceptAck in MSH-16. Adding or dropping a bar here shifts these
// fields for each test that uses the header; the 77 is also the control ID the QAK and QRY tests
// expect.
std::string Header(const std::string& type, const std::string& acceptAck = "0") {
  return "MSH|^~\\&|LIS|Lab|zavo|4726|20261222120000||" + type + "|77|P|2.3.1||||" + acceptAck +
         "||ASCII|||";
}

// Two start blocks in a row lose just the first, and one in the middle of the text stays, so the
// removal is neither repeated nor a search.
TEST(RemoveSB, DropsOnlyALeadingStartBlock) {
  struct Row {
    std::string text;
    std::string expected;
  } rows[] = {
      {"\x0bMSH|", "MSH|"}, {"\x0b\x0bMSH|", "\x0bMSH|"}, {"MS\x0bH|", "MS\x0bH|"}, {"", ""}};
  CHL7XML hl7;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // RemoveSB edits its argument in place and the row is const, so each row works on a copy.
    std::string text = row.text;
    hl7.RemoveSB(text);
    EXPECT_EQ(text, row.expected);
  }
}

// An end block at index 0 stays, while one at index 1 goes even when only a start block precedes
// it. The carriage return behind the end block is kept, so "MSH|\r\x1c\r" becomes "MSH|\r\r". The
// literals are split after \x1c because B is a hexadecimal digit and would otherwise be read as
// part of the escape.
TEST(RemoveEB, DropsOnlyTheLastEndBlockAfterTheFirstCharacter) {
  struct Row {
    std::string text;
    std::string expected;
  } rows[] = {
      {"MSH|\r\x1c\r", "MSH|\r\r"},
      {"A\x1c"
       "B\x1c\r",
       "A\x1c"
       "B\r"},
      {"\x1cMSH|", "\x1cMSH|"},
      {"\x0b\x1c\r", "\x0b\r"},
      {"", ""},
  };
  CHL7XML hl7;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::string text = row.text;
    hl7.RemoveEB(text);
    EXPECT_EQ(text, row.expected);
  }
}

TEST(PassThrough, ReturnsTheArgument) {
  CHL7XML hl7;
  // The braces hold plain literals, so each pass builds its own std::string from one.
  for (const std::string text : {"A^B", "^~\\&", "", "x|y~z&w"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(hl7.GetHL7Fields(text), text);
    EXPECT_EQ(hl7.GetHL7Components(text), text);
    EXPECT_EQ(hl7.GetHL7SubComponents(text), text);
    EXPECT_EQ(hl7.GetHL7Repetitions(text), text);
  }
}

// The rows expect the first two components of MSH-9 that are not empty, joined by an underscore,
// so "^ORU^^R01" gives ORU_R01. Without any ^ nothing is taken and only "_" remains. A later MSH
// replaces the parts one at a time: DSR^Q03 followed by ^ORU supplies a new first part only and
// gives ORU_Q03.
TEST(GetHL7MessageType, JoinsTypeAndEventOfMsh9) {
  struct Row {
    const char* name;
    std::string message;
    std::string expected;
  } rows[] = {
      {"framed DSR^Q03", "\x0b" + Lines({Header("DSR^Q03"), "MSA|AA|1"}) + "\x1c\r", "DSR_Q03"},
      {"ACK alone", Lines({Header("ACK")}), "_"},
      {"ACK^R01", Lines({Header("ACK^R01")}), "ACK_R01"},
      {"byte order mark", "\xef\xbb\xbf" + Lines({Header("ACK^R01")}), "ACK_R01"},
      {"byte order mark inside the frame",
       "\x0b\xef\xbb\xbf" + Lines({Header("ACK^R01")}) + "\x1c\r", "ACK_R01"},
      {"empty components", Lines({Header("^ORU^^R01")}), "ORU_R01"},
      {"type only", Lines({Header("^R01")}), "R01_"},
      {"LF endings, no final end", Lines({"X|1", Header("QCK^Q02")}, "\n") + "MSA|AA", "QCK_Q02"},
      {"second message replaces the first", Lines({Header("DSR^Q03"), "DSP|1||A", Header("^ORU")}),
       "ORU_Q03"},
      {"second message after LF", Lines({Header("DSR^Q03"), "DSP|1||A"}, "\n") + Header("ACK^R01"),
       "ACK_R01"},
      {"MSH inside a segment is no header",
       Lines({Header("DSR^Q03"), "DSP|MSH|^~\\&|||||||ORU^R01"}), "DSR_Q03"},
      {"a name ending in MSH is no header", Lines({Header("DSR^Q03"), "XMSH|^~\\&|||||||ORU^R01"}),
       "DSR_Q03"},
      {"end block inside MSH-9 joins it", "MSH|^~\\&|||||||OR\x1cU^R01\r", "ORU_R01"},
      {"no MSH", Lines({"PID|1|X"}), "_"},
      {"no bar at all", "hello world", "_"},
      {"empty", "", "_"},
  };
  CHL7XML hl7;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const char* type = hl7.GetHL7MessageType(row.message.c_str());
    // A null pointer has to stop the test here, since the next line builds a std::string from it.
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(std::string(type), row.expected);
    // The returned text belongs to the caller and is given back through HL7XMLDelete. A second
    // object does it here to show that the release does not depend on the object that returned the
    // text; the comparison has to come before it.
    CHL7XML other;
    other.HL7XMLDelete(const_cast<char*>(type));
  }
}

// The GetACKHL7 buffers, filled with guards past their capacity.
struct AckBuffers {
  // Each buffer is this much longer than the capacity, so a write slightly past the capacity
  // changes a guard byte instead of foreign memory.
  static constexpr int kGuard = 8;
  char controlId[HL7XML_ACK_TEXT_CAPACITY + kGuard];
  char code[HL7XML_ACK_TEXT_CAPACITY + kGuard];
  char text[HL7XML_ACK_TEXT_CAPACITY + kGuard];
  // No row has -5 in MSA-6, so a -5 after the call means the number was not written, which a start
  // value of 0 could not tell from a real 0.
  int error = -5;

  AckBuffers() {
    for (char* buffer : {controlId, code, text}) {
      // The size is taken from controlId because buffer is a pointer here, and sizeof buffer would
      // give the pointer's size. This holds only while the three arrays have the same length.
      std::memset(buffer, 'G', sizeof controlId);
      // The text is written after the fill and covers only four bytes with its terminator, so the
      // guards keep their G. A value still reading "old" after the call was left alone by the
      // reader.
      std::strcpy(buffer, "old");
    }
  }
  void Read(const std::string& message) {
    // GetACKHL7 takes a char pointer that is not const, so it gets a private copy and the caller's
    // message cannot change. The results land in the members, so the temporary reader object may
    // go at once.
    std::string copy = message;
    CHL7XML().GetACKHL7(&copy[0], controlId, code, text, error);
  }
  bool GuardsIntact() const {
    for (const char* buffer : {controlId, code, text}) {
      // The check starts at index HL7XML_ACK_TEXT_CAPACITY, the first byte a reader must not
      // touch; the last permitted byte, one before it, may hold the terminator.
      for (int i = HL7XML_ACK_TEXT_CAPACITY; i < HL7XML_ACK_TEXT_CAPACITY + kGuard; ++i) {
        if (buffer[i] != 'G') return false;
      }
    }
    return true;
  }
};

// The MSA is read after an MSH-9 of ACK^R01, with or without further components, or of ACK alone,
// but not after "ACK^" or ACK^Q02. A field that is missing or empty leaves its output as it was.
// MSA-6 counts up to its first non-digit, so "207^Internal error" gives 207 and "none" gives 0.
TEST(GetACKHL7, ReadsTheMsaOfAnAckR01) {
  struct Row {
    const char* name;
    std::string message;
    const char* controlId;
    const char* code;
    const char* text;
    int error;
  } rows[] = {
      {"code and control ID only", Lines({Header("ACK^R01"), "MSA|AA|123"}), "123", "AA", "old",
       -5},
      {"all four", Lines({Header("ACK^R01"), "MSA|AE|12|Bad|||207|"}), "12", "AE", "Bad", 207},
      {"MSA-6 with a component", Lines({Header("ACK^R01"), "MSA|AE|1||||207^Internal error"}), "1",
       "AE", "old", 207},
      {"MSA-6 not a number", Lines({Header("ACK^R01"), "MSA|AR|1||||none"}), "1", "AR", "old", 0},
      {"extra component in MSH-9", Lines({Header("ACK^R01^ACK"), "MSA|AA|9"}), "9", "AA", "old",
       -5},
      // Peers send an MSH-9 of ACK alone.
      {"ACK alone", Lines({Header("ACK"), "MSA|AA|9|Text|||1"}), "9", "AA", "Text", 1},
      {"ACK^ without an event", Lines({Header("ACK^"), "MSA|AA|9|Text|||1"}), "old", "old", "old",
       -5},
      {"ACK^Q02", Lines({Header("ACK^Q02"), "MSA|AA|9|Text|||1"}), "old", "old", "old", -5},
      {"MSA before MSH", Lines({"MSA|AA|9|Text|||1", Header("ACK^R01")}), "old", "old", "old", -5},
      {"framed, CR LF, no final CR",
       "\x0b" + Lines({Header("ACK^R01")}, "\r\n") + "MSA|CA|5|Fine|||0\x1c\r", "5", "CA", "Fine",
       0},
      {"byte order mark, blank lines",
       "\xef\xbb\xbf" + Lines({Header("ACK^R01"), "", "   ", "MSA|CA|5|Fine|||0"}, "\r\n"), "5",
       "CA", "Fine", 0},
      {"byte order mark inside the frame",
       "\x0b\xef\xbb\xbf" + Lines({Header("ACK^R01"), "MSA|CA|5|Fine|||0"}) + "\x1c\r", "5", "CA",
       "Fine", 0},
      {"8-bit text", Lines({Header("ACK^R01"), "MSA|AA|1|\xc4rger \xff"}), "1", "AA",
       "\xc4rger \xff", -5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AckBuffers ack;
    ack.Read(row.message);
    EXPECT_STREQ(ack.controlId, row.controlId);
    EXPECT_STREQ(ack.code, row.code);
    EXPECT_STREQ(ack.text, row.text);
    EXPECT_EQ(ack.error, row.error);
    EXPECT_TRUE(ack.GuardsIntact());
  }
}

TEST(GetACKHL7, CutsLongValuesToTheBufferCapacity) {
  // The 300 characters must exceed the capacity, or nothing would be cut and the test would fail
  // on the lengths.
  const std::string longText(300, 't');
  AckBuffers ack;
  ack.Read(Lines({Header("ACK^R01"), "MSA|" + longText + "|" + longText + "|" + longText}));
  // One byte of the capacity is needed for the terminator, so the longest value that fits is one
  // character shorter than the capacity.
  const std::string fitting(HL7XML_ACK_TEXT_CAPACITY - 1, 't');
  EXPECT_EQ(std::string(ack.controlId), fitting);
  EXPECT_EQ(std::string(ack.code), fitting);
  EXPECT_EQ(std::string(ack.text), fitting);
  EXPECT_TRUE(ack.GuardsIntact());
}

// The two outputs behave differently: the control ID from MSH-10 replaces the old value, while
// each QAK-2 is appended to the status. Two QAK segments with OK and NF therefore turn "pre-" into
// "pre-OKNF". The status is read only behind a QCK^Q02 header, whereas the control ID is also
// taken from an ACK^R01.
TEST(GetQAKHL7, ReadsControlIdAndAppendsTheStatus) {
  struct Row {
    const char* name;
    std::string message;
    std::string controlId;
    std::string status;
  } rows[] = {
      {"QCK^Q02", Lines({Header("QCK^Q02"), "MSA|AA|77", "ERR|0", "QAK|SR|OK"}), "77", "pre-OK"},
      {"ACK^R01 gives only MSH-10", Lines({Header("ACK^R01"), "QAK|SR|OK"}), "77", "pre-"},
      {"empty QAK-2", Lines({Header("QCK^Q02"), "QAK|SR|"}), "77", "pre-"},
      {"QAK before MSH", Lines({"QAK|SR|NF", Header("QCK^Q02")}), "77", "pre-"},
      {"two QAK", Lines({Header("QCK^Q02"), "QAK|SR|OK", "QAK|SR|NF"}), "77", "pre-OKNF"},
      {"byte order mark, blank lines",
       "\xef\xbb\xbf" + Lines({Header("QCK^Q02"), "", "MSA|AA|77", " ", "QAK|SR|OK"}), "77",
       "pre-OK"},
      {"byte order mark inside the frame",
       "\x0b\xef\xbb\xbf" + Lines({Header("QCK^Q02"), "QAK|SR|OK"}) + "\x1c\r", "77", "pre-OK"},
      {"no message", "garbage", "old", "pre-"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string copy = row.message;
    // The start values are not empty so that replacing, appending and leaving alone give different
    // results; "garbage" leaves both as they are.
    std::string controlId = "old";
    std::string status = "pre-";
    CHL7XML().GetQAKHL7(&copy[0], controlId, status);
    EXPECT_EQ(controlId, row.controlId);
    EXPECT_EQ(status, row.status);
  }
}

// Here all four outputs are appended to, the control ID included, unlike in GetQAKHL7. A caller
// that wants the bare values must pass empty strings.
TEST(GetQRYQ02HL7, AppendsControlIdAndQueryValues) {
  // QRD-8 holds S1^ABC, which is expected whole, with its component separator. The start and end
  // come from QRF-2 and QRF-3.
  const std::string qrd = "QRD|20261222120000|R|D|3|||RD|S1^ABC|OTH|||T|";
  struct Row {
    const char* name;
    std::string message;
    const char* controlId;
    const char* sampleId;
    const char* start;
    const char* end;
  } rows[] = {
      {"query", Lines({Header("QRY^Q02"), qrd, "QRF|4726|20261201|20261222|||RCT|COR|ALL|"}), "a77",
       "bS1^ABC", "c20261201", "d20261222"},
      {"empty QRF-3", Lines({Header("QRY^Q02"), qrd, "QRF|4726|20261201||||RCT|COR|ALL|"}), "a77",
       "bS1^ABC", "c20261201", "d"},
      {"QCK^Q02 gives only MSH-10", Lines({Header("QCK^Q02"), qrd, "QRF|4726|1|2"}), "a77", "b",
       "c", "d"},
      {"QRD before MSH", Lines({qrd, Header("QRY^Q02")}), "a77", "b", "c", "d"},
      {"byte order mark, blank lines",
       "\xef\xbb\xbf" +
           Lines({Header("QRY^Q02"), "", qrd, "  ", "QRF|4726|20261201|20261222"}, "\r\n"),
       "a77", "bS1^ABC", "c20261201", "d20261222"},
      {"byte order mark inside the frame",
       "\x0b\xef\xbb\xbf" + Lines({Header("QRY^Q02"), qrd, "QRF|4726|20261201|20261222"}) +
           "\x1c\r",
       "a77", "bS1^ABC", "c20261201", "d20261222"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string copy = row.message;
    // A different letter in each output shows both that the old content is kept and that no value
    // went to the wrong argument.
    std::string controlId = "a", sampleId = "b", start = "c", end = "d";
    CHL7XML().GetQRYQ02HL7(&copy[0], controlId, sampleId, start, end);
    EXPECT_EQ(controlId, row.controlId);
    EXPECT_EQ(sampleId, row.sampleId);
    EXPECT_EQ(start, row.start);
    EXPECT_EQ(end, row.end);
  }
}

// ---------------------------------------------------------------------------------------------
// ParseHL7 on received messages
// ---------------------------------------------------------------------------------------------

std::string Dsp(int line, const std::string& value) {
  // The line number is DSP-1 and the value DSP-3. An empty value keeps its bars, so the field is
  // present but empty.
  return "DSP|" + std::to_string(line) + "||" + value + "|||";
}

std::string Obx(const std::string& setId, const std::string& code, const std::string& value,
                const std::string& observer = "Dr Who") {
  // The fields that reach the record are OBX-3 to OBX-7 for code, name, value, unit and range,
  // OBX-13 for the "A" that is expected in AccessChecks, and OBX-16 for the observer. The bars
  // between them fix these positions.
  return "OBX|" + setId + "|NM|" + code + "|Name " + code + "|" + value +
         "|mmol/L|3.9-6.1|N|||F||A|20261222||" + observer + "|";
}

std::string ManyObx(int count) {
  std::string lines;
  for (int i = 1; i <= count; ++i) {
    // Each OBX names another observer, so the record shows which one was read last. The ends are
    // already in the text, so it is appended to the result of Lines and not passed through it.
    lines += Obx(std::to_string(i), "C" + std::to_string(i), "1", "Obs" + std::to_string(i)) + "\r";
  }
  return lines;
}

std::string ManyItemLines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += Dsp(18 + i, "C" + std::to_string(i + 1) + "^N") + "\r";
  return lines;
}

TEST(ParseHL7, ReadsReceivedMessagesIntoTheRecord) {
  const std::string dsr = Header("DSR^Q03");
  const std::string oru = Header("ORU^R01");
  // The values sit in PID-2, 3, 4, 5, 7, 8 and 12. The 0042 in PID-12 shows that leading zeros do
  // not matter: it is expected as the decimal number 42, not as an octal one.
  const std::string pid = "PID|1|E1|I1|A1|Doe^John||19800101|F||||0042|";
  // The expected record takes OBR-2, 3, 5, 7, 13, 15, 16 and 17. The service in OBR-4 is not
  // expected anywhere in the record.
  const std::string obr = "OBR|1|P1|F1|zavo^4726|R||20261222||||||Fasting||Serum|Dr No|555-1|";
  struct Row {
    const char* name;
    std::string message;
    bool result;
    // The number from DSC-1. It stays at the -1 set before the call when there is no DSC or its
    // first field is empty, while a text such as "next" gives 0.
    int continuation;
    // A plain function pointer, so the lambdas cannot capture anything. Each gets a zeroed record
    // and sets only what the message should store; an empty lambda therefore demands a fully
    // cleared record.
    void (*expect)(_HL7SamInfo&);
  } rows[] = {
      {"DSR^Q03 with reordered lines",
       Lines({dsr, "MSA|AA|F1", "ERR|0", "QAK|SR|OK", Dsp(16, "R"), Dsp(1, "F1"), Dsp(4, "Doe"),
              Dsp(18, "GLU^Glucose^^5.6^mmol/L^3.9-6.1"), Dsp(6, "19800101"), Dsp(7, "-3"),
              Dsp(17, "9"), Dsp(19, "NA^Sodium^A^140^mmol/L^135-145"), Dsp(13, "Obs"), "DSC|5|"}),
       true, 5,
       [](_HL7SamInfo& s) {
         std::strcpy(s.Priority, "R");
         std::strcpy(s.FillerOrderNo, "F1");
         std::strcpy(s.PatientName, "Doe");
         s.BirthDate = 19800101;
         s.CountyCode = -3;
         std::strcpy(s.ResponsibleObserver, "Obs");
         // The components of an item line are code, name, access checks, result, unit and range.
         // The empty third one in "GLU^Glucose^^5.6" still holds its place, so 5.6 is the result.
         PutItem(s.Items[0], "GLU", "Glucose", "", "5.6", "mmol/L", "3.9-6.1");
         PutItem(s.Items[1], "NA", "Sodium", "A", "140", "mmol/L", "135-145");
         s.ItemCount = 2;
       }},
      {"empty DSP-1 keeps the line number, empty DSP-3 stores nothing",
       Lines({dsr, Dsp(3, "S1"), "DSP|||S2", Dsp(5, ""), "DSP|14", "DSC||"}), true, -1,
       [](_HL7SamInfo& s) { std::strcpy(s.SpecimenSource, "S2"); }},
      {"a sample value with components is an item line",
       Lines({dsr, Dsp(4, "Doe^John"), Dsp(18, "^^^^^")}), true, -1,
       [](_HL7SamInfo& s) {
         PutItem(s.Items[0], "Doe", "John", "", "", "", "");
         s.ItemCount = 2;
       }},
      {"the encoding characters are no components", Lines({dsr, Dsp(2, "^~\\&")}), true, -1,
       [](_HL7SamInfo& s) { s.ItemCount = 1; }},
      {"components after the sixth are not read", Lines({dsr, Dsp(18, "A^B^C^D^E^F^G^H")}), true,
       -1,
       [](_HL7SamInfo& s) {
         // The G and H of the message appear nowhere; the sixth component ends at its separator
         // and does not absorb the rest.
         PutItem(s.Items[0], "A", "B", "C", "D", "E", "F");
         s.ItemCount = 1;
       }},
      {"lines 17, 0, 99 and numbers",
       Lines({dsr, Dsp(17, "3"), Dsp(0, "x"), Dsp(99, "y"), Dsp(6, "abc"), Dsp(7, " 12 months"),
              "DSC|next"}),
       true, 0, [](_HL7SamInfo& s) { s.CountyCode = 12; }},
      {"numbers beyond 32 bits saturate, a birth date keeps eight digits",
       Lines({dsr, Dsp(6, "99999999999"), Dsp(7, "-99999999999"), "DSC|12345678901234"}), true,
       INT_MAX,
       [](_HL7SamInfo& s) {
         // The birth date is cut to its first eight digits before it becomes a number, so
         // 99999999999 gives 99999999 and not INT_MAX as the continuation number does. The county
         // code has no such cut and stops at INT_MIN.
         s.BirthDate = 99999999;
         s.CountyCode = INT_MIN;
       }},
      {"a birth date line with a time keeps its date", Lines({dsr, Dsp(6, " 19750412083000")}),
       true, -1, [](_HL7SamInfo& s) { s.BirthDate = 19750412; }},
      {"over-long values are cut to the field",
       Lines({dsr, Dsp(1, std::string(40, 'f')), Dsp(5, "female-ish-long"),
              Dsp(18, std::string(30, 'c') + "^n^" + std::string(12, 'a') + "^" +
                          std::string(20, 'v'))}),
       true, -1,
       [](_HL7SamInfo& s) {
         // The lengths set here are the most characters each field keeps. No terminator is written
         // because the expected record starts zeroed, so the byte after each run is already 0.
         std::memset(s.FillerOrderNo, 'f', 30);
         std::strcpy(s.Sex, "female-ish");
         std::memset(s.Items[0].ItemCode, 'c', 19);
         std::strcpy(s.Items[0].ItemName, "n");
         std::memset(s.Items[0].AccessChecks, 'a', 9);
         std::memset(s.Items[0].ResultValue, 'v', 12);
         s.ItemCount = 1;
       }},
      {"55 item lines keep 50", Lines({dsr}) + ManyItemLines(55), true, -1,
       [](_HL7SamInfo& s) {
         for (int i = 0; i < 50; ++i) {
           PutItem(s.Items[i], ("C" + std::to_string(i + 1)).c_str(), "N", "", "", "", "");
         }
         s.ItemCount = 50;
       }},
      {"DSR^Q03 whose MSH-16 is 1 is still read", Lines({Header("DSR^Q03", "1"), Dsp(1, "F")}),
       true, -1, [](_HL7SamInfo& s) { std::strcpy(s.FillerOrderNo, "F"); }},
      {"8-bit values pass raw", Lines({dsr, Dsp(4, "M\xfcller \x80\xff")}), true, -1,
       [](_HL7SamInfo& s) { std::strcpy(s.PatientName, "M\xfcller \x80\xff"); }},
      {"ORU^R01",
       Lines({oru, pid, obr, Obx("1", "GLU", "5.6"), Obx("2", "NA", "140"),
              Obx("3", "K", "4.1", "Dr Last")}),
       true, -1,
       [](_HL7SamInfo& s) {
         std::strcpy(s.PatientIdExternal, "E1");
         std::strcpy(s.PatientIdInternal, "I1");
         std::strcpy(s.AlternatePatientId, "A1");
         // In an ORU^R01 the name keeps its ^ and is stored whole, whereas the same text in a DSP
         // line becomes an item.
         std::strcpy(s.PatientName, "Doe^John");
         s.BirthDate = 19800101;
         std::strcpy(s.Sex, "F");
         s.CountyCode = 42;
         std::strcpy(s.PlacerOrderNo, "P1");
         std::strcpy(s.FillerOrderNo, "F1");
         std::strcpy(s.Priority, "R");
         std::strcpy(s.ObservationTime, "20261222");
         std::strcpy(s.ClinicalInfo, "Fasting");
         std::strcpy(s.SpecimenSource, "Serum");
         std::strcpy(s.OrderingProvider, "Dr No");
         std::strcpy(s.CallbackPhone, "555-1");
         // Each OBX overwrites the observer, so the third one's "Dr Last" replaces the "Dr Who" of
         // the first two.
         std::strcpy(s.ResponsibleObserver, "Dr Last");
         PutItem(s.Items[0], "GLU", "Name GLU", "A", "5.6", "mmol/L", "3.9-6.1");
         PutItem(s.Items[1], "NA", "Name NA", "A", "140", "mmol/L", "3.9-6.1");
         PutItem(s.Items[2], "K", "Name K", "A", "4.1", "mmol/L", "3.9-6.1");
         s.ItemCount = 3;
       }},
      {"ORU^R01 whose MSH-16 is 1 stores nothing",
       Lines({Header("ORU^R01", "1"), pid, Obx("1", "GLU", "5.6")}), true, -1, [](_HL7SamInfo&) {}},
      {"OBX before the first OBX-1 is dropped",
       Lines({oru, Obx("", "X", "9", "Early"), Obx("1", "GLU", "5.6")}), true, -1,
       [](_HL7SamInfo& s) {
         // The dropped OBX has an empty OBX-1 and its code X must not become an item. Its observer
         // would be overwritten by the next OBX in any case.
         std::strcpy(s.ResponsibleObserver, "Dr Who");
         PutItem(s.Items[0], "GLU", "Name GLU", "A", "5.6", "mmol/L", "3.9-6.1");
         s.ItemCount = 1;
       }},
      {"60 OBX keep 50", Lines({oru}) + ManyObx(60), true, -1,
       [](_HL7SamInfo& s) {
         // The 51st and later results are dropped, but their segments are still read.
         for (int i = 0; i < 50; ++i) {
           const std::string code = "C" + std::to_string(i + 1);
           PutItem(s.Items[i], code.c_str(), ("Name " + code).c_str(), "A", "1", "mmol/L",
                   "3.9-6.1");
         }
         std::strcpy(s.ResponsibleObserver, "Obs60");  // of every OBX, as GetORUR01XML
         s.ItemCount = 50;
       }},
      {"PID-7 with a time keeps its date", Lines({oru, "PID|1||||||19750412083000"}), true, -1,
       [](_HL7SamInfo& s) { s.BirthDate = 19750412; }},
      {"a signed PID-7 keeps eight digits after its sign",
       Lines({oru, "PID|1||||||+19750412083000"}), true, -1,
       [](_HL7SamInfo& s) { s.BirthDate = 19750412; }},
      {"text and segments before MSH are ignored",
       Lines({"garbage before", Obx("1", "X", "9"), "PID|1|EARLY", oru, Obx("1", "GLU", "5.6")}),
       true, -1,
       [](_HL7SamInfo& s) {
         // Neither the item X nor the PID-2 value EARLY may show up, since segments count only
         // once an MSH has named a message that is read.
         std::strcpy(s.ResponsibleObserver, "Dr Who");
         PutItem(s.Items[0], "GLU", "Name GLU", "A", "5.6", "mmol/L", "3.9-6.1");
         s.ItemCount = 1;
       }},
      // False whenever no MSH-9 names a message that is read.
      {"MSH-9 of ORU alone", Lines({Header("ORU"), pid}), false, -1, [](_HL7SamInfo&) {}},
      {"no MSH", Lines({pid, Dsp(1, "F")}), false, -1, [](_HL7SamInfo&) {}},
      {"garbage", "garbage", false, -1, [](_HL7SamInfo&) {}},
      {"the empty text", "", false, -1, [](_HL7SamInfo&) {}},
      {"QRY^Q02", Lines({Header("QRY^Q02"), "QRD|1|R|D|3|||RD|S1"}), false, -1,
       [](_HL7SamInfo&) {}},
      {"ACK^R01", Lines({Header("ACK^R01"), "MSA|AA|1"}), false, -1, [](_HL7SamInfo&) {}},
      {"DSR^Q02", Lines({Header("DSR^Q02"), Dsp(1, "F")}), false, -1, [](_HL7SamInfo&) {}},
      // Never half filled: what the first message stored is cleared again.
      {"a second message of another type ends the reading",
       Lines({dsr, Dsp(1, "F"), "DSC|4", Header("ACK^R01"), Dsp(2, "P")}), false, -1,
       [](_HL7SamInfo&) {}},
      {"a later MSH of another type after results",
       Lines({oru, pid, Obx("1", "GLU", "5.6"), Header("ACK^R01")}), false, -1,
       [](_HL7SamInfo&) {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    _HL7SamInfo expected{};
    row.expect(expected);
    _HL7SamInfo sample;
    // The record is filled with a non-zero pattern so that a field ParseHL7 neither clears nor
    // sets differs from the zeroed expected record. The caller need not initialise the record.
    std::memset(&sample, 0x5a, sizeof sample);
    int continuation = -1;
    EXPECT_EQ(CHL7XML().ParseHL7(row.message.c_str(), sample, continuation), row.result);
    EXPECT_EQ(continuation, row.continuation);
    // This comparison comes first because it prints both descriptions when they differ, while the
    // check after it only reports false.
    EXPECT_EQ(Describe(sample), Describe(expected));
    EXPECT_TRUE(SameBytes(sample, expected));
  }
}

TEST(ParseHL7, ReadsAllSegmentEndsAndFramesAlike) {
  const std::vector<std::string> lines = {Header("ORU^R01"), "PID|1|E1||||||F",
                                          Obx("1", "GLU", "5.6"), Obx("2", "NA", "140")};
  _HL7SamInfo reference{};
  int unused = 0;
  ASSERT_TRUE(CHL7XML().ParseHL7(Lines(lines).c_str(), reference, unused));
  // Without this check a reader that stored nothing would make every later comparison succeed
  // between two empty records.
  ASSERT_EQ(reference.ItemCount, 2);
  for (const std::string end : {"\r", "\n", "\r\n"}) {
    std::string text = Lines(lines, end);
    // As many characters as the end has are cut, two for CR LF, so no lone CR is left behind.
    const std::string unterminated = text.substr(0, text.size() - end.size());
    // A byte order mark at the start, empty lines and lines of blanks between segments.
    const std::string spaced = Lines(lines, end + end) + "  " + end + " " + end;
    // Ten forms for each of the three ends: with and without the last end, framed or not, with the
    // byte order mark before or inside the frame, and with blank lines. The frame may also lack
    // the carriage return after its end block.
    for (const std::string& message :
         {text, unterminated, "\x0b" + text + "\x1c\r", "\x0b" + unterminated + "\x1c\r",
          "\x0b" + unterminated + "\x1c", "\xef\xbb\xbf" + text,
          "\xef\xbb\xbf\x0b" + text + "\x1c\r", "\x0b\xef\xbb\xbf" + text + "\x1c\r", spaced,
          "\xef\xbb\xbf" + spaced}) {
      // PrintToString writes control characters as escapes, so the failing end and frame can be
      // told apart in the output.
      SCOPED_TRACE(testing::PrintToString(message));
      _HL7SamInfo sample{};
      EXPECT_TRUE(CHL7XML().ParseHL7(message.c_str(), sample, unused));
      EXPECT_EQ(Describe(sample), Describe(reference));
    }
  }
}

// Every ER7 reader reads a null message as the empty text.
TEST(Er7Readers, TakeANullMessageAsTheEmptyText) {
  CHL7XML hl7;
  _HL7SamInfo sample;
  std::memset(&sample, 0x5a, sizeof sample);
  int continuation = 7;
  EXPECT_FALSE(hl7.ParseHL7(nullptr, sample, continuation));
  // The record is cleared although there is no message, while the continuation number keeps the
  // caller's 7.
  EXPECT_TRUE(SameBytes(sample, _HL7SamInfo{}));
  EXPECT_EQ(continuation, 7);
  const char* type = hl7.GetHL7MessageType(nullptr);
  EXPECT_STREQ(type, "_");
  // The "_" returned for a null message is released like any other result.
  hl7.HL7XMLDelete(const_cast<char*>(type));
  AckBuffers ack;
  hl7.GetACKHL7(nullptr, ack.controlId, ack.code, ack.text, ack.error);
  EXPECT_STREQ(ack.code, "old");
  std::string controlId = "c", status = "s", sampleId, start, end;
  hl7.GetQAKHL7(nullptr, controlId, status);
  hl7.GetQRYQ02HL7(nullptr, controlId, sampleId, start, end);
  // The joined text proves five outputs at once: the control ID and status keep their start
  // values, and the other three stay empty. The same two strings pass through both readers, so
  // neither may append to them.
  EXPECT_EQ(controlId + status + sampleId + start + end, "cs");
}

TEST(ParseHL7, SurvivesBinaryGarbage) {
  // A valid ORU^R01 header and an opened OBX come first, so the reader is already storing results
  // when the garbage begins; without an MSH it would be ignored.
  std::string garbage = Lines({Header("ORU^R01"), "OBX|1"});
  // The remainder runs from 0 to 254, so the bytes run from 1 to 255 and never include 0, which
  // would end the text early at c_str(). For i = 3 the sum is 111 + 1 = 112 and the byte 113. The
  // sequence is the same on each run, so a failure can be repeated.
  for (int i = 0; i < 20000; ++i) garbage += static_cast<char>(1 + (i * 37 + i / 3) % 255);
  _HL7SamInfo sample{};
  int continuation = 0;
  // The result is not checked, because only the bounds of ItemCount are required here: code that
  // walks Items up to that count must stay inside the array.
  CHL7XML().ParseHL7(garbage.c_str(), sample, continuation);
  EXPECT_GE(sample.ItemCount, 0);
  EXPECT_LE(sample.ItemCount, HL7XML_MAX_ITEMS);
}

TEST(ParseHL7Generic, ReturnsTheEmptyString) {
  CHL7XML hl7;
  EXPECT_EQ(hl7.ParseHL7Generic(""), "");
  // A well-formed header gives the same empty result as the empty text, so callers get no content
  // from this method for either.
  EXPECT_EQ(hl7.ParseHL7Generic(Lines({Header("ORU^R01")})), "");
}

}  // namespace
