// Tests of build, read and to-er7 through the whole command line: the five messages in ER7 and
// XML round-tripped through JSON files, and the answers to bad input.
#include "command_line.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "HL7XML.h"
#include "command_run.h"
#include "support/scratch_directory.h"

namespace hl7xml_cli {
namespace {

using Json = nlohmann::ordered_json;
using hl7xml_test::ScratchDirectory;

// A file that cannot be opened gives the parser no text, so it throws and the test fails here
// instead of comparing with an empty object. Paths such as "data/oru.json" are relative, so the
// tests need the working directory that holds data/.
Json JsonFile(const std::string& path) {
  std::ifstream file(path);
  return Json::parse(file);
}

// Binary mode keeps the frame bytes and the carriage returns exactly as the command wrote them. A
// file that cannot be opened gives an empty text, not an error.
std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// One message in one encoding: message is the subcommand of build, file its input under data/, xml
// adds --xml, and type is what read must print for the result. ack, qry and qck have a separate
// input for XML; oru and dsr use the same one for both encodings.
struct RoundTripRow {
  const char* message;
  const char* file;
  bool xml;
  const char* type;
};

// The five messages in both encodings, each built from its JSON file in data/.
const RoundTripRow kRoundTripRows[] = {
    {"oru", "oru.json", false, "ORU^R01"}, {"oru", "oru.json", true, "ORU^R01"},
    {"dsr", "dsr.json", false, "DSR^Q03"}, {"dsr", "dsr.json", true, "DSR^Q03"},
    {"ack", "ack.json", false, "ACK^R01"}, {"ack", "ack-xml.json", true, "ACK^R01"},
    {"qry", "qry.json", false, "QRY^Q02"}, {"qry", "qry-xml.json", true, "QRY^Q02"},
    {"qck", "qck.json", false, "QCK^Q02"}, {"qck", "qck-xml.json", true, "QCK^Q02"},
};

// The message with the clock's timestamps (MSH-7, QRD-1, in ER7 or XML) blanked.
std::string WithoutClock(const std::string& message) {
  // MSH-1 is the separator itself, so the five skipped fields are MSH-2 to MSH-6 and the digits
  // that follow are MSH-7. Only a full 14-digit time directly after one of the prefixes matches; a
  // shorter one stays and is compared. The regex is static because compiling it for each call
  // would be wasted work.
  static const std::regex clock(
      R"((MSH\|[^|]*\|[^|]*\|[^|]*\|[^|]*\|[^|]*\||QRD\||<MSH\.7><TS\.1>|<QRD\.1><TS\.1>)\d{14})");
  // Putting back $1 keeps the prefix and drops the digits alone: "MSH|^~\&|A|B|||20240101120000|"
  // becomes "MSH|^~\&|A|B||||", so a missing or shifted field still shows as a difference.
  return std::regex_replace(message, clock, "$1");
}

// Builds a message from each JSON file, reads it back and compares the values. All rows write to
// the same scratch file, so build must replace an existing output file.
TEST(CommandLine, BuiltMessagesReadBackTheirJsonInBothEncodings) {
  ScratchDirectory scratch;
  for (const RoundTripRow& row : kRoundTripRows) {
    SCOPED_TRACE(std::string(row.file) + (row.xml ? " XML" : " ER7"));
    const std::string input = std::string("data/") + row.file;
    const std::string message = (scratch.path() / "message").string();
    std::vector<std::string> build = {"build", row.message, "--in", input, "--out", message};
    if (row.xml) build.push_back("--xml");
    // Without a message the read below would only report errors that follow from this one, so the
    // test stops here.
    ASSERT_EQ(Hl7xml(build).exitCode, 0);

    const CommandRun readRun = Hl7xml({"read", message});
    ASSERT_EQ(readRun.exitCode, 0) << readRun.err;
    const Json given = JsonFile(input);
    const Json back = Json::parse(readRun.out);
    EXPECT_EQ(back["type"], row.type);
    EXPECT_EQ(back["encoding"], row.xml ? "XML" : "ER7");
    // Only the given keys are compared, as read may print more, such as the type and the encoding.
    // A key that read left out comes back as null from back[key] and so differs from the given
    // value.
    for (const auto& [key, value] : given.items()) EXPECT_EQ(back[key], value) << key;
    // In ER7 the DSR carries the query ID a second time, as its continuation pointer, which the
    // input does not name. The XML form is left out of this check.
    if (std::string(row.message) == "dsr" && !row.xml) {
      EXPECT_EQ(back["continuationPointer"], given["queryId"]);
    }
  }
}

// What read prints is what build takes: read X | build - gives X again, with the same values.
TEST(CommandLine, BuildTakesWhatReadPrintsAndRebuildsTheSameMessage) {
  ScratchDirectory scratch;
  for (const RoundTripRow& row : kRoundTripRows) {
    SCOPED_TRACE(std::string(row.file) + (row.xml ? " XML" : " ER7"));
    const std::string message = (scratch.path() / "message").string();
    // The input is given as a positional argument here, where the test above uses --in, so both
    // ways of naming it are covered.
    std::vector<std::string> build = {"build", row.message, std::string("data/") + row.file,
                                      "--out", message};
    if (row.xml) build.push_back("--xml");
    ASSERT_EQ(Hl7xml(build).exitCode, 0);
    const CommandRun readRun = Hl7xml({"read", message});
    ASSERT_EQ(readRun.exitCode, 0) << readRun.err;
    const std::string json = scratch.write("read.json", readRun.out);
    // The type and encoding that read prints choose the message; a subcommand must agree.
    for (const std::vector<std::string>& rebuild :
         {std::vector<std::string>{"build", json}, {"build", row.message, json}}) {
      // No --xml is passed, even for the XML rows: the encoding has to come from the "encoding"
      // key that read printed. The first form also leaves the message to the "type" key.
      const CommandRun rebuilt = Hl7xml(rebuild);
      ASSERT_EQ(rebuilt.exitCode, 0) << rebuilt.err;
      // The two messages are built at different moments, so their timestamps may differ by a
      // second or more. All other bytes, the frame included, must be equal.
      EXPECT_EQ(WithoutClock(rebuilt.out), WithoutClock(FileText(message)));
    }
    // Picks a subcommand that is certain to differ from the row's own: "ack" for all rows but the
    // ack ones, which get "qck". The refusal must name the type found in the JSON.
    const char* other = std::string(row.message) == "ack" ? "qck" : "ack";
    const CommandRun mismatch = Hl7xml({"build", other, json});
    EXPECT_EQ(mismatch.exitCode, 2);
    EXPECT_NE(mismatch.err.find(std::string("type: ") + row.type), std::string::npos)
        << mismatch.err;
  }
}

TEST(CommandLine, TextsWithDelimitersAddNoFieldAndRawKeepsTheirEscapes) {
  ScratchDirectory scratch;
  const std::string escaped = scratch.write("escaped.json", R"({"PatientName": "Doe^Jane|Q"})");
  const std::string plain = scratch.write("plain.json", R"({"PatientName": "Doe Jane Q"})");
  const CommandRun withDelimiters = Hl7xml({"build", "oru", "--in", escaped, "--unframed"});
  const CommandRun without = Hl7xml({"build", "oru", "--in", plain, "--unframed"});
  // Searching for the carriage return together with "PID|" finds the segment only at the start of
  // a line, not the same letters inside a field. The added 1 steps over that carriage return, and
  // the text ends before the next one.
  auto pidLine = [](const std::string& message) {
    const std::size_t start = message.find("\rPID|") + 1;
    return message.substr(start, message.find('\r', start) - start);
  };
  const std::string pid = pidLine(withDelimiters.out);
  const std::string plainPid = pidLine(without.out);
  EXPECT_NE(pid.find("Doe\\S\\Jane\\F\\Q"), std::string::npos) << pid;
  // An unescaped "|" in the name would start a new field and move those after it. Equal counts of
  // "|" in both PID lines show that the name stayed within its field.
  EXPECT_EQ(std::count(pid.begin(), pid.end(), '|'),
            std::count(plainPid.begin(), plainPid.end(), '|'));

  const std::string message = scratch.write("message", withDelimiters.out);
  // With --raw, read leaves the escapes as they stand in the message, so the name comes back as
  // "\S\" and "\F\" and not as "^" and "|".
  EXPECT_EQ(Json::parse(Hl7xml({"read", message, "--raw"}).out)["PatientName"],
            "Doe\\S\\Jane\\F\\Q");
}

// One run of build with its JSON input, the exit code it must give and a piece of its error text.
// The arguments hold the message name and options only; the test adds --in and --out.
struct BadInputRow {
  std::vector<std::string> arguments;  // after "build"
  std::string json;
  int exitCode;
  const char* error;  // part of the message on standard error; "" for none
};

TEST(CommandLine, BuildAnswersBadInputWithTheKeyAndExitCode) {
  // An array of 51 empty items, one more than a record holds. The comma is written before every
  // item but the first, as JSON allows none at the end.
  const std::string items51 = [] {
    std::string items = "[";
    for (int i = 0; i < 51; ++i) items += std::string(i ? "," : "") + "{}";
    return items + "]";
  }();
  // Several rows sit on a limit: 30 characters fit FillerOrderNo and 31 do not, and 4294967296 is
  // 2 to the 32nd. "1|2|3|4" has 7 characters, but each "|" is escaped to the three of "\F\", so 4
  // + 9 = 13 exceed the 12 of ResultValue; with --raw the 7 are kept and fit. 1e400 is valid JSON
  // but too large for a double, so it gets a message of its own and not "not JSON".
  const BadInputRow rows[] = {
      {{"ack"}, R"({"Foo": 1})", 2, "Foo: unknown key for ack"},
      {{"ack"}, R"({"PatientName": "x"})", 2, "PatientName: unknown key for ack"},
      {{"oru"}, R"({"BirthDate": "1980"})", 2, "BirthDate: expected an integer"},
      {{"oru"}, R"({"BirthDate": 4294967296})", 2, "BirthDate: the integer does not fit 32 bits"},
      {{"oru"}, R"({"PatientName": 5})", 2, "PatientName: expected a text"},
      {{"oru"},
       R"({"FillerOrderNo": "0123456789012345678901234567890"})",
       2,
       "FillerOrderNo: 31 characters, the field holds 30"},
      {{"oru"}, R"({"FillerOrderNo": "012345678901234567890123456789"})", 0, ""},
      {{"oru"},
       R"({"Items": [{"ResultValue": "1|2|3|4"}]})",
       2,
       "Items[0].ResultValue: 13 characters once escaped, the field holds 12"},
      {{"oru", "--raw"}, R"({"Items": [{"ResultValue": "1|2|3|4"}]})", 0, ""},
      {{"oru"}, R"({"Items": [{"Colour": "red"}]})", 2, "Items[0].Colour: unknown item key"},
      {{"oru"}, R"({"Items": {}})", 2, "Items: expected an array"},
      {{"dsr"}, R"({"Items": )" + items51 + "}", 2, "Items: 51 items, a record holds 50"},
      {{"ack", "--xml"},
       R"({"messageControlId": "7"})",
       2,
       "messageControlId: the XML ack has no place"},
      {{"qry"}, R"({"queryId": "4"})", 2, "queryId: expected an integer"},
      {{"qck"}, R"([1, 2])", 2, "not a JSON object"},
      {{"qck"}, R"({"queryResponseStatus": )", 2, "not JSON"},
      {{"xyz"}, "{}", 2, ""},
      {{"ack", "--xml"}, R"({"messageControlId": "2"})", 0, ""},  // what the XML ack writes
      {{"dsr"},
       R"({"queryId": 7, "continuationPointer": 8})",
       2,
       "continuationPointer: the dsr has no place for it (it writes 7)"},
      {{"qry"}, R"({"type": "ORU^R01"})", 2, "type: ORU^R01 is not a message of qry"},
      {{}, R"({"type": "ADT^A01"})", 2, "type: ADT^A01 is none of"},
      {{}, R"({"PatientName": "x"})", 2, "no message named"},
      {{"oru", "--xml"}, R"({"encoding": "ER7"})", 2, "encoding: ER7, but --xml"},
      {{"oru"}, R"({"BirthDate": 1e400})", 2, "a number out of range"},
      {{"oru"}, R"({"Items": [{"ItemCode": "GLU", "x": -1e400}]})", 2, "a number out of range"},
  };
  ScratchDirectory scratch;
  for (const BadInputRow& row : rows) {
    SCOPED_TRACE(row.json);
    std::vector<std::string> arguments = {"build"};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    const std::string output = (scratch.path() / "out").string();
    // All rows share this path, so a file left by an accepted row would make a later refusal look
    // as if it had written output.
    std::filesystem::remove(output);
    arguments.insert(arguments.end(),
                     {"--in", scratch.write("in.json", row.json), "--out", output});
    const CommandRun run = Hl7xml(arguments);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    // An empty expected text is found at position 0 of any string, so rows with "" check the exit
    // code and the output file only.
    EXPECT_NE(run.err.find(row.error), std::string::npos) << run.err;
    // A refused input must leave no file behind, not even an empty one, so a script can go by the
    // file's presence.
    EXPECT_EQ(std::filesystem::exists(output), row.exitCode == 0);
  }
}

TEST(CommandLine, NumberOptionsRefuseNanInfinityAndValuesOutOfRange) {
  struct Row {
    std::vector<std::string> arguments;
    const char* error;  // empty: the value is taken (the run then fails for want of a peer)
  };
  // The values cover what a plain comparison may let through: NaN compares false with everything,
  // and infinity and 1e300 parse as valid doubles. 1e8 is an ordinary number just beyond the upper
  // limit of 31536000. The last row has values that must be taken, among them a fraction and zero
  // retries.
  const Row rows[] = {
      {{"send", "127.0.0.1:9", "--timeout", "nan"},
       "--timeout: nan: expected a number above 0 to 31536000"},
      {{"send", "127.0.0.1:9", "--timeout", "inf"}, "--timeout: inf"},
      {{"send", "127.0.0.1:9", "--timeout", "1e300"}, "--timeout: 1e300"},
      {{"send", "127.0.0.1:9", "--timeout", "0"}, "--timeout: 0"},
      {{"send", "127.0.0.1:9", "--timeout", "-1"}, "--timeout: -1"},
      {{"send", "127.0.0.1:9", "--retries", "1000000"}, "--retries"},
      {{"query", "127.0.0.1:9", "--sample", "S", "--timeout", "-inf"}, "--timeout: -inf"},
      {{"queue", "send", "x.db", "127.0.0.1:9", "--timeout", "NaN"}, "--timeout: NaN"},
      {{"queue", "send", "x.db", "127.0.0.1:9", "--retry-for", "nan"}, "--retry-for: nan"},
      {{"queue", "send", "x.db", "127.0.0.1:9", "--retry-for", "1e20"}, "--retry-for: 1e20"},
      {{"send", "127.0.0.1:9", "--timeout", "1e8"}, "--timeout: 1e8"},
      {{"send", "[::1]:9", "--timeout", "0.5", "--retries", "0", "no-such-file"}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments[row.arguments.size() - 1]);
    const CommandRun run = Hl7xml(row.arguments);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    // Exit code 2 is expected in every row, so only the text tells the cases apart. In the row
    // with an empty error, the complaint must be about the missing file, which shows that the
    // options before it were accepted.
    EXPECT_NE(run.err.find(*row.error ? row.error : "no-such-file"), std::string::npos) << run.err;
  }
}

// The input is valid JSON for build but not a message. It must be checked before the database is
// opened, since opening it first would leave an empty outbox behind.
TEST(CommandLine, QueueAddRefusesAFileHoldingNoMessageAndLeavesNoOutbox) {
  ScratchDirectory scratch;
  const std::string outbox = (scratch.path() / "outbox.db").string();
  const CommandRun run =
      Hl7xml({"queue", "add", outbox, scratch.write("result.json", R"({"FillerOrderNo": "1"})")});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("result.json: not an HL7 message"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(outbox));
}

TEST(CommandLine, ReadNamesTheTypeOfAMessageItDoesNotRead) {
  ScratchDirectory scratch;
  const CommandRun adt =
      Hl7xml({"read", scratch.write("adt", "MSH|^~\\&|A|B|||||ADT^A01|9|P|2.3.1\r")});
  EXPECT_EQ(adt.exitCode, 1);
  EXPECT_NE(adt.err.find("ADT^A01"), std::string::npos) << adt.err;
  // MSH-9 holds "ACK" without a trigger event, so no reader can be chosen from it. The error
  // quotes the field, while the ADT above is refused by its complete type.
  const CommandRun untyped = Hl7xml({"read", scratch.write("ack", "MSH|^~\\&|A|B|||||ACK|9|P\r")});
  EXPECT_EQ(untyped.exitCode, 1);
  EXPECT_NE(untyped.err.find("MSH-9 \"ACK\" names no message type and trigger event"),
            std::string::npos)
      << untyped.err;
  const CommandRun garbage = Hl7xml({"read", scratch.write("garbage", "hello\r")});
  EXPECT_EQ(garbage.exitCode, 1);
  EXPECT_NE(garbage.err.find("not an HL7 message"), std::string::npos) << garbage.err;
  // A file that cannot be read is bad input and gives 2; the messages above could be read from
  // disk but not understood, and give 1.
  EXPECT_EQ(Hl7xml({"read", (scratch.path() / "missing").string()}).exitCode, 2);
  // Typed DSR^Q03 by its MSH, but no DSR_Q03 element: the reader reads nothing, which is said.
  const CommandRun noResponse = Hl7xml(
      {"read", scratch.write("dsr.xml",
                             "<QRY_Q02><MSH><MSH.1>|</MSH.1><MSH.2>^~\\&amp;</MSH.2><MSH.9>"
                             "<CM_MSG_TYPE.1>DSR</CM_MSG_TYPE.1><CM_MSG_TYPE.2>Q03</CM_MSG_TYPE.2>"
                             "</MSH.9></MSH></QRY_Q02>")});
  EXPECT_EQ(noResponse.exitCode, 1);
  EXPECT_NE(noResponse.err.find("DSR^Q03 document could not be read"), std::string::npos)
      << noResponse.err;
}

// A byte order mark before the text, before the frame or inside it is no part of the message.
TEST(CommandLine, ReadDropsAByteOrderMarkBeforeAndInsideTheFrame) {
  ScratchDirectory scratch;
  const std::string ack = "MSH|^~\\&|A|B|||||ACK^R01|9|P|2.3.1\rMSA|AA|9\r";
  const std::string plain = Hl7xml({"read", scratch.write("plain", ack)}).out;
  // If the unmarked message itself failed to read, the outputs below could all be empty and equal,
  // and the comparison would prove nothing.
  ASSERT_NE(plain, "");
  const std::string bom = "\xef\xbb\xbf";
  // The mark stands before an unframed message, before the 0x0B that opens a frame, and directly
  // after that 0x0B. In all three places the output must be the same as for the text without it.
  for (const std::string& marked :
       {bom + ack, bom + "\x0b" + ack + "\x1c\r", "\x0b" + bom + ack + "\x1c\r"}) {
    const CommandRun run = Hl7xml({"read", scratch.write("marked", marked)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, plain);
  }
}

// A message given to read and the loss it must report. An empty warning means that the whole
// message fits the record, which also decides the expected exit code, 0 or 3.
struct StoredLessRow {
  const char* what;
  std::string message;
  const char* warning;  // part of the warning on standard error; "" for none
};

// Gives count OBX segments numbered from 1 in OBX-1, alike in all else, so a test can exceed the
// number of results a record holds or try one long item code.
std::string Obx(int count, const char* code) {
  std::string segments;
  for (int i = 1; i <= count; ++i) {
    segments += "OBX|" + std::to_string(i) + "|NM|" + code + "|x|5.4|mmol/L\r";
  }
  return segments;
}

// Gives one DSP segment for each text, with its number from 1 in DSP-1 and the text in DSP-3. The
// numbers follow the position, so a wrongly numbered line has to be written by hand.
std::string Dsp(const std::vector<std::string>& lines) {
  std::string segments;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    segments += "DSP|" + std::to_string(i + 1) + "||" + lines[i] + "\r";
  }
  return segments;
}

// read warns on standard error and exits 3 when the record kept less than the message holds.
TEST(CommandLine, ReadSaysWhatTheRecordCouldNotKeep) {
  const std::string oru =
      "MSH|^~\\&|LIS|LAB|||20240101||ORU^R01|S1|P|2.3.1\rPID|1||P1||Doe\r"
      "OBR|1||S1\r";
  const std::string dsr = "MSH|^~\\&|LIS|LAB|||20240101||DSR^Q03|S1|P|2.3.1\rQAK|SR|OK\r";
  std::vector<std::string> sample(16, "x");
  sample[5] = "19800101";  // BirthDate and CountyCode are numbers
  sample[6] = "0";
  sample.push_back("1");
  // The copy is taken after the count is added and before the item, so that back() is the count.
  // It then claims 3 items while a single item line follows.
  std::vector<std::string> wrongCount = sample;
  wrongCount.back() = "3";
  wrongCount.push_back("GLU^Glucose^^^^");
  sample.push_back("GLU^Glucose^^^^");
  const StoredLessRow rows[] = {
      {"50 results", oru + Obx(50, "GLU"), ""},
      {"60 results", oru + Obx(60, "GLU"), "60 OBX segments, 50 stored"},
      {"an item code cut", oru + Obx(1, "WBC^White blood cell"),
       "OBX-3 \"WBC^White blood cell\" stored as \"WBC^White blood cel\""},
      {"a DSR on the line map", dsr + Dsp(sample), ""},
      {"a DSR of another line map", dsr + Dsp({"S1", "P1", "serum", "19800101", "Doe", "F"}),
       "DSP line 6 \"F\" is no number"},
      {"a DSR with too few lines", dsr + Dsp({"S1"}), "1 DSP lines"},
      {"a DSR that miscounts its items", dsr + Dsp(wrongCount), "DSP line 17 counts \"3\" items"},
      {"a DSR line numbered otherwise", dsr + "DSP|2||x\r", "DSP line 1 is numbered \"2\""},
  };
  ScratchDirectory scratch;
  for (const StoredLessRow& row : rows) {
    SCOPED_TRACE(row.what);
    const CommandRun run = Hl7xml({"read", scratch.write("message", row.message)});
    EXPECT_EQ(run.exitCode, *row.warning != '\0' ? 3 : 0) << run.err;
    // A loss is a warning and not a refusal: the record is printed with what it kept, even when
    // the exit code is 3.
    EXPECT_NE(run.out, "");
    if (*row.warning != '\0') {
      EXPECT_NE(run.err.find("message 1: stored less than it holds: " + std::string(row.warning)),
                std::string::npos)
          << run.err;
    } else {
      EXPECT_EQ(run.err, "");
    }
  }
}

TEST(CommandLine, ReadGivesOneLinePerMessageOfAFramedFile) {
  ScratchDirectory scratch;
  const std::string qck = (scratch.path() / "qck").string();
  ASSERT_EQ(Hl7xml({"build", "qck", "--in", "data/qck.json", "--out", qck}).exitCode, 0);
  // Two complete frames follow each other in one file. As read prints each record on a single
  // line, counting the line ends counts the messages.
  const std::string twice = scratch.write("twice", FileText(qck) + FileText(qck));
  const CommandRun readRun = Hl7xml({"read", twice});
  EXPECT_EQ(readRun.exitCode, 0);
  EXPECT_EQ(std::count(readRun.out.begin(), readRun.out.end(), '\n'), 2);
}

TEST(CommandLine, ToEr7EncodesAnXmlMessageThatReadsAsTheSameQuery) {
  ScratchDirectory scratch;
  const std::string xml = (scratch.path() / "qry.xml").string();
  ASSERT_EQ(Hl7xml({"build", "qry", "--xml", "--in", "data/qry-xml.json", "--out", xml}).exitCode,
            0);
  const CommandRun er7 = Hl7xml({"to-er7", xml});
  ASSERT_EQ(er7.exitCode, 0);
  // The result starts with the segment itself and not with 0x0B: to-er7 writes the text without a
  // frame.
  EXPECT_EQ(er7.out.rfind("MSH|", 0), 0u);
  const Json back = Json::parse(Hl7xml({"read", scratch.write("qry.er7", er7.out)}).out);
  EXPECT_EQ(back["encoding"], "ER7");
  EXPECT_EQ(back["sampleId"], "S-1");
  // Both R and PID are left open; the error names PID, the innermost one. Nothing may reach
  // standard output, as half a message could be taken for a whole one.
  const CommandRun notXml =
      Hl7xml({"to-er7", scratch.write("none.xml", "<R><PID><PID.1>1</PID.1>")});
  EXPECT_EQ(notXml.exitCode, 2);
  EXPECT_EQ(notXml.out, "");
  EXPECT_NE(notXml.err.find("the document ends inside <PID>"), std::string::npos) << notXml.err;
}

// A built ORU^R01, framed.
std::string FramedResult(const ScratchDirectory& scratch) {
  const std::string oru = (scratch.path() / "oru").string();
  // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
  // function that gives a string.
  EXPECT_EQ(Hl7xml({"build", "oru", "--in", "data/oru.json", "--out", oru}).exitCode, 0);
  return FileText(oru);
}

TEST(CommandLine, ConvertWritesOnlyOneDocumentPerMessageOnStandardOutput) {
  ScratchDirectory scratch;
  const std::string framed = FramedResult(scratch);
  // A frame adds one byte in front, 0x0B, and two at the end, 0x1C and a carriage return, so 3
  // bytes less than the whole remain. The message keeps the carriage return of its last segment.
  const std::string unframed = framed.substr(1, framed.size() - 3);
  struct Row {
    const char* name;
    std::string input;
    int documents;
  };
  // Three ways to hold several messages: frames, a batch whose FHS, BHS, BTS and FTS lines belong
  // to no message, and plain text where the next MSH starts a new message. In the last, the line
  // feed follows a carriage return.
  const Row rows[] = {
      {"framed", framed + framed + framed, 3},
      {"batch", "FHS|^~\\&\rBHS|^~\\&\r" + unframed + unframed + "BTS|2\rFTS|1\r", 2},
      {"one MSH after another, LF", unframed + "\n" + unframed, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CommandRun run = Hl7xml({"convert", scratch.write("in", row.input)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    int documents = 0;
    // Each document must be on one line of its own. A line break inside a document or a stray
    // notice on standard output would give a line that does not start with the root element.
    while (std::getline(lines, line)) {
      ++documents;
      EXPECT_EQ(line.rfind("<ORU_R01 xmlns=\"urn:hl7-org:v2xml\">", 0), 0u) << line;
      EXPECT_NE(line.find("<MSH.10>20240611-0042</MSH.10>"), std::string::npos);
      EXPECT_EQ(line.find("BHS"), std::string::npos);
    }
    EXPECT_EQ(documents, row.documents);
  }
}

TEST(CommandLine, ConvertExitsThreeForAPartialConversionAndNamesWhatWasLost) {
  ScratchDirectory scratch;
  // A field beyond the definition is written; a malformed segment label is what is lost.
  const std::string obx = "OBX|1|NM|GLU||5.4" + std::string(26, '|') + "|beyond\r";
  const CommandRun run =
      Hl7xml({"convert", scratch.write("in", "MSH|^~\\&|A|B|||||ORU^R01|1|P|2.3.1\rPID|1\r" + obx +
                                                 "O-X|lost\r")});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_NE(run.err.find("message 1: \"O-X\": malformed segment label, segment skipped"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("message 1: skipped 1 segment, 1 value"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.rfind("<ORU_R01 ", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("<OBX.32>beyond</OBX.32>"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("lost"), std::string::npos);
}

TEST(CommandLine, ConvertWritesOneIndentedFilePerMessageIntoTheFolder) {
  ScratchDirectory scratch;
  const std::string folder = (scratch.path() / "documents").string();
  const std::string framed = FramedResult(scratch);
  const std::string input = scratch.write("in", framed + framed + framed);
  const CommandRun run = Hl7xml({"convert", input, "--out-dir", folder, "--pretty"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(run.out.empty());
  for (const char* name : {"message-0001.xml", "message-0002.xml", "message-0003.xml"}) {
    SCOPED_TRACE(name);
    const std::string document = FileText(folder + "/" + name);
    EXPECT_EQ(
        document.rfind("<ORU_R01 xmlns=\"urn:hl7-org:v2xml\">\n  <MSH>\n    <MSH.1>|</MSH.1>\n", 0),
        0u)
        << document;
    // The closing tag has 10 characters and the line end is the 11th, so the file must end right
    // after the root element.
    EXPECT_EQ(document.substr(document.size() - 11), "</ORU_R01>\n");
  }
  // The folder exists but holds only the converted documents, so it is refused as a dictionary.
  EXPECT_EQ(Hl7xml({"convert", input, "--dictionary", folder}).exitCode, 2);
}

// Converted, partial and refused messages, more than the jobs hold at a time, two of them above
// a MiB between short ones: every run writes the documents, warnings and exit code of one job, in
// input order.
TEST(CommandLine, ConvertWritesWithManyJobsWhatOneJobWrites) {
  ScratchDirectory scratch;
  const std::string header = "MSH|^~\\&|A|B|||||ORU^R01|";
  const std::string large(1100000, 'x');
  std::string input;
  // Message numbers count from 1, so index i is message i + 1. The first index with i % 7 == 3 is
  // 3, giving the partial message 4; the first with i % 11 == 5 is 5, giving message 6, refused
  // for the six characters in its MSH-2. Indexes 0 and 299 meet neither condition and convert
  // completely, which the checks on the first and last document rely on.
  for (int i = 0; i < 300; ++i) {
    const std::string id = std::to_string(i);
    if (i == 120 || i == 121) {
      input += header + id + "|P|2.3.1\rPID|1||" + large + id + "\r";
    } else if (i % 7 == 3) {
      input += header + id + "|P|2.3.1\rPID|1\rO-X|lost\r";
    } else if (i % 11 == 5) {
      input += "MSH|^~\\&xy|A|B|||||ORU^R01|" + id + "|P|2.3.1\r";
    } else {
      input += header + id + "|P|2.3.1\rPID|1||" + id + "\r";
    }
  }
  const std::string file = scratch.write("in", input);
  const CommandRun one = Hl7xml({"convert", file, "--jobs", "1"});
  // These four checks make sure that the run with one job really holds a partial, a refused, a
  // last and a large message, before it serves as the measure for the others.
  EXPECT_NE(one.err.find("message 4: skipped"), std::string::npos) << one.err;
  EXPECT_NE(one.err.find("message 6: not converted"), std::string::npos) << one.err;
  EXPECT_NE(one.out.find("<MSH.10>299</MSH.10>"), std::string::npos);
  EXPECT_NE(one.out.find("<CX.1>" + large + "121</CX.1>"), std::string::npos);
  for (const char* jobs : {"2", "4", "7"}) {
    SCOPED_TRACE(jobs);
    const CommandRun many = Hl7xml({"convert", file, "--jobs", jobs});
    EXPECT_EQ(many.exitCode, one.exitCode);
    EXPECT_EQ(many.out, one.out);
    EXPECT_EQ(many.err, one.err);
    const std::string folder = (scratch.path() / (std::string("jobs") + jobs)).string();
    EXPECT_EQ(Hl7xml({"convert", file, "--jobs", jobs, "--out-dir", folder}).exitCode,
              one.exitCode);
    // The files are numbered by the message's place in the input, not by the documents written:
    // the last is 0300 although refused messages come before it. Its text runs from the last root
    // element to the end of the output, and that of message 1 up to and including the first line
    // end.
    EXPECT_EQ(
        FileText(folder + "/message-0300.xml") + FileText(folder + "/message-0001.xml"),
        one.out.substr(one.out.rfind("<ORU_R01")) + one.out.substr(0, one.out.find('\n') + 1));
  }
  EXPECT_EQ(Hl7xml({"convert", file, "--jobs", "0"}).exitCode, 2);
}

// listen's numbers and addresses are refused before it binds anything.
TEST(CommandLine, ListenRefusesNumbersOutOfRangeAndBadAddresses) {
  ScratchDirectory scratch;
  const std::string worklist = (scratch.path() / "worklist.json").string();
  // The stream is a temporary, so it is closed at the end of this statement and the file is
  // complete before listen reads it.
  std::ofstream(worklist) << R"({"S-1": {"Priority": 1e400}})";
  const std::vector<std::vector<std::string>> rows = {
      {"--idle", "nan"},
      {"--idle", "inf"},
      {"--idle", "-1"},
      {"--read-timeout", "0"},
      {"--read-timeout", "1e300"},
      {"--frame-timeout", "nan"},
      {"--first-frame-timeout", "-inf"},
      {"--delay", "1e20"},
      {"--count", "1e400"},
      {"--count", "-1"},
      {"--max-frame", "0"},
      {"--peer-connections", "0"},
      {"--peer-connections", "65"},
      {"--log-max-bytes", "100"},
      {"--worklist", worklist},
  };
  for (const auto& row : rows) {
    std::vector<std::string> arguments = {"listen", "0"};
    arguments.insert(arguments.end(), row.begin(), row.end());
    const CommandRun run = Hl7xml(arguments);
    EXPECT_EQ(run.exitCode, 2) << row[0] << " " << row[1] << ": " << run.err;
    // The numbers on the command line are refused by the option's own check, while the one in the
    // worklist is met when its JSON is parsed, hence the two texts.
    EXPECT_NE(run.err.find(row[0] == "--worklist" ? "out of range" : "expected a number"),
              std::string::npos)
        << run.err;
  }
  // In order: no port, an IPv6 address without brackets, an empty port, a port one above the
  // highest, 65535, and a port that is no number.
  for (const char* address : {"[::1]", "::1:0", "host:", "127.0.0.1:65536", "[::1]:x"}) {
    const CommandRun run = Hl7xml({"listen", address});
    EXPECT_EQ(run.exitCode, 2) << address << ": " << run.err;
  }
}

TEST(CommandLine, VersionAndHelp) {
  EXPECT_EQ(Hl7xml({"--version"}).out, std::string(HL7XML_VERSION_STRING) + "\n");
  for (const char* command : {"build", "read", "convert", "to-er7", "send", "query", "listen"}) {
    SCOPED_TRACE(command);
    const CommandRun help = Hl7xml({command, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Exit codes:"), std::string::npos);
  }
}

TEST(CommandLine, UnknownSubcommandNamesTheNearestOne) {
  const struct {
    const char* given;
    const char* said;
  } rows[] = {
      {"biuld", "unknown subcommand biuld; did you mean build?"},
      {"covnert", "did you mean convert?"},
      {"shwo", "did you mean show?"},
      {"toer7", "did you mean to-er7?"},
      {"frobnicate", "unknown subcommand frobnicate (hl7xml --help lists them)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.given);
    const CommandRun run = Hl7xml({row.given, "x"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(row.said), std::string::npos) << run.err;
  }
  // A word far from all subcommands gets no suggestion, since a wrong guess would mislead more
  // than the plain list.
  EXPECT_EQ(Hl7xml({"frobnicate"}).err.find("did you mean"), std::string::npos);
}

TEST(CommandLine, ConvertNamesToEr7ForAnXmlMessage) {
  ScratchDirectory scratch;
  const std::string xml =
      Hl7xml({"build", "ack", "--xml", "--unframed", "--in", "data/ack-xml.json"}).out;
  // convert must be refused for being given XML, so the test first makes sure that the built text
  // is XML and starts without a frame.
  ASSERT_EQ(xml.rfind("<", 0), 0u) << xml;
  const CommandRun run = Hl7xml({"convert", scratch.write("ack.xml", xml)});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("XML, not ER7"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("hl7xml to-er7"), std::string::npos) << run.err;
}

TEST(CommandLine, AFolderWithoutDictionariesIsBadInputForShowAndConvert) {
  ScratchDirectory scratch;
  const std::string message =
      scratch.write("ack.hl7", "MSH|^~\\&|A|B|||||ACK^R01|1|P|2.3.1\rMSA|AA|1\r");
  const std::string empty = (scratch.path() / "empty").string();
  // The folder has to exist, so that the refusal comes from its having no dictionaries and not
  // from a wrong path.
  std::filesystem::create_directories(empty);
  for (const char* command : {"show", "convert"}) {
    SCOPED_TRACE(command);
    const CommandRun run = Hl7xml({command, message, "--dictionary", empty});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(empty), std::string::npos) << run.err;
  }
}

// Framed input, cut as it comes, gives what the same messages unframed give.
TEST(CommandLine, ConvertCutsFramedInputLikeUnframed) {
  ScratchDirectory scratch;
  // The byte order mark stands once, before the first frame. The unframed text has none, so equal
  // output also shows that the mark is dropped.
  std::string framed = "\xef\xbb\xbf", unframed;
  // 2000 messages of about 650 bytes make some 1.3 million bytes, so the input is far longer than
  // a single message and frames must be found across all of it.
  for (int i = 0; i < 2000; ++i) {
    const std::string message = "MSH|^~\\&|A|B|||||ACK^R01|" + std::to_string(i) +
                                "|P|2.3.1\rMSA|AA|" + std::string(600, 'x') + "\r";
    framed += "\x0b" + message + "\x1c\r";
    unframed += message;
  }
  const CommandRun fromFrames = Hl7xml({"convert", scratch.write("framed.hl7", framed)});
  const CommandRun fromText = Hl7xml({"convert", scratch.write("text.hl7", unframed)});
  EXPECT_EQ(fromFrames.exitCode, 0) << fromFrames.err;
  EXPECT_EQ(fromFrames.out, fromText.out);
  // Two outputs cut short at the same place would still be equal; the last message, number 1999,
  // shows that the input was converted to its end.
  EXPECT_NE(fromFrames.out.find("<MSH.10>1999</MSH.10>"), std::string::npos);
}

// Every help text fits in 100 columns, and a usage line shows the forms of its inputs.
TEST(CommandLine, HelpFitsInOneHundredColumns) {
  std::vector<std::vector<std::string>> helps = {{"--help"}};
  for (const char* command :
       {"build", "read", "show", "convert", "to-er7", "send", "query", "listen", "queue"}) {
    helps.push_back({command, "--help"});
  }
  for (const auto& arguments : helps) {
    SCOPED_TRACE(arguments[0]);
    std::istringstream lines(Hl7xml(arguments).out);
    // The size counts bytes, so a character outside ASCII would count more than once. A line of
    // exactly 100 passes.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 100u) << line;
  }
  const std::string build = Hl7xml({"build", "--help"}).out;
  EXPECT_NE(build.find("Usage: hl7xml build [OPTIONS] [oru|ack|qry|qck|dsr] [FILE|-]"),
            std::string::npos)
      << build;
  EXPECT_EQ(build.find("(0x)"), std::string::npos);
  EXPECT_NE(Hl7xml({"convert", "--help"}).out.find("Usage: hl7xml convert [OPTIONS] [FILE|-]"),
            std::string::npos);
}

}  // namespace
}  // namespace hl7xml_cli
