// Tests of hl7xml show: any message field by field with its version's names, one value by path,
// and the paths it reads.
#include <gtest/gtest.h>

#include <sstream>

#include "command_line.h"
#include "support/scratch_directory.h"

namespace hl7xml_cli {
namespace {

using hl7xml_test::ScratchDirectory;

// An ADT^A01 of v2.5 (a message the library's readers do not read), with repetitions,
// subcomponents, an escape sequence and two OBX.
const char kAdt[] =
    "MSH|^~\\&|LIS|LAB|||20240101120000||ADT^A01|7|P|2.5\r"
    "PID|1||123^^^HOSP&1.2.3&ISO~456^^^OTHER||Doe^Jane^Q\\F\\||19800101|F\r"
    "OBX|1|CE|GLU^Glucose||5.4^High\r"
    "OBX|2|NM|NA||141\r";

struct ShowRun {
  int exitCode;
  std::string out, err;
};

// The message goes into a scratch file because the command takes a file path, and the options
// follow that path. The scratch directory is a local object that lives until the function returns,
// so the file is there for the whole run. Output and errors are captured separately, which lets
// tests require an empty error stream.
ShowRun Show(const std::string& message, std::vector<std::string> options = {}) {
  ScratchDirectory scratch;
  std::vector<std::string> arguments = {"show", scratch.write("message", message)};
  arguments.insert(arguments.end(), options.begin(), options.end());
  std::ostringstream out, err;
  const int exitCode = RunCommandLine(arguments, out, err);
  return {exitCode, out.str(), err.str()};
}

TEST(Show, EveryNonEmptyValueOnALineWithItsPathAndTheNameOfItsVersion) {
  const ShowRun run = Show(kAdt);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const char* lines[] = {
      "MSH-1  Field Separator  |\n",
      "MSH-2  Encoding Characters  ^~\\&\n",
      "MSH-9.1  Message Code  ADT\n",
      "PID-3[1].1  ID Number  123\n",
      "PID-3[1].4.2  Universal ID  1.2.3\n",
      "PID-3[2].4  Assigning Authority  OTHER\n",
      "PID-5.1  Family Name  Doe\n",
      "PID-5.3  Second and Further Given Names or Initials Thereof  Q|\n",  // decoded
      "PID-8  Administrative Sex  F\n",
      "OBX[1]-5.2  Text  High\n",  // OBX-5 named as the type OBX-2 gives
      "OBX[2]-5  Observation Value  141\n",
  };
  // Each expected line ends with its line feed, so a value with extra text after it does not
  // match. The lines are searched for one by one, so their order is not checked.
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
  }
  // PID-2 is empty in the sample message, so its path must not appear anywhere in the output.
  EXPECT_EQ(run.out.find("PID-2"), std::string::npos) << "an empty field has no line";
  // With --raw the escape sequence stays as Q\F\, where the default output above shows it decoded
  // as Q|.
  EXPECT_NE(Show(kAdt, {"--raw"})
                .out.find("PID-5.3  Second and Further Given Names or "
                          "Initials Thereof  Q\\F\\\n"),
            std::string::npos);
}

struct PathRow {
  const char* path;
  int exitCode;
  const char* out;
};

// Exit code 0 means a value was printed, 1 that the path is well formed but the message has
// nothing there, and 2 that the path cannot be read. A path without a repetition takes the first
// one, so PID-3.4.1 gives HOSP and not OTHER. A segment without an index takes every occurrence,
// so OBX-3.1 prints two lines.
TEST(Show, APathPrintsJustThatValue) {
  const PathRow rows[] = {
      {"PID-5.1", 0, "Doe\n"},
      {"PID-3[2].1", 0, "456\n"},
      {"PID-3.4.1", 0, "HOSP\n"},
      {"PID-5", 0, "Doe^Jane^Q\\F\\\n"},  // a whole composite as received
      {"OBX-3.1", 0, "GLU\nNA\n"},        // every OBX
      {"OBX[2]-5", 0, "141\n"},
      {"MSH-2", 0, "^~\\&\n"},
      {"PID-99", 1, ""},
      {"PID5", 2, ""},
      {"PID-3[x]", 2, ""},
  };
  for (const PathRow& row : rows) {
    SCOPED_TRACE(row.path);
    const ShowRun run = Show(kAdt, {"--path", row.path});
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    EXPECT_EQ(run.out, row.out);
  }
  EXPECT_EQ(Show(kAdt, {"--path", "PID-5.1", "--json"}).out,
            "{\"path\":\"PID-5.1\",\"name\":\"Family Name\",\"value\":\"Doe\"}\n");
}

TEST(Show, JsonHoldsTheSameValuesAndXmlAndByteOrderMarksAreRead) {
  const ShowRun json = Show(kAdt, {"--json"});
  ASSERT_EQ(json.exitCode, 0);
  // Searching backwards from position 0 can match only at the very start, so this checks how the
  // output begins.
  EXPECT_EQ(json.out.rfind("{\"type\":\"ADT^A01\",\"version\":\"2.5\",\"fields\":[", 0), 0u);
  EXPECT_NE(json.out.find("{\"path\":\"PID-5.1\",\"name\":\"Family Name\",\"value\":\"Doe\"}"),
            std::string::npos);
  const std::string plain = Show(kAdt).out;
  // The mark is tried before bare text, before a frame and inside a frame. All three must print
  // exactly what the unmarked message prints.
  for (const std::string& marked :
       {"\xef\xbb\xbf" + std::string(kAdt), "\xef\xbb\xbf\x0b" + std::string(kAdt) + "\x1c\r",
        "\x0b\xef\xbb\xbf" + std::string(kAdt) + "\x1c\r"}) {
    EXPECT_EQ(Show(marked).out, plain);
  }
  // An XML message of the library's own, read through its XML encoder.
  const ShowRun xml = Show(
      "<QRY_Q02><MSH><MSH.1>|</MSH.1><MSH.2>^~\\&amp;</MSH.2><MSH.9><CM_MSG_TYPE.1>QRY"
      "</CM_MSG_TYPE.1><CM_MSG_TYPE.2>Q02</CM_MSG_TYPE.2></MSH.9><MSH.12><VID.1>2.3.1</VID.1>"
      "</MSH.12></MSH><QRD><QRD.8><XCN.1>S-1</XCN.1></QRD.8></QRD></QRY_Q02>",
      {"--path", "QRD-8"});
  EXPECT_EQ(xml.exitCode, 0) << xml.err;
  EXPECT_EQ(xml.out, "S-1\n");
}

TEST(Show, APathMustBeOneAndTheMessagesOwnDelimitersCutIt) {
  // Each path breaks one rule: no segment, no field number, field zero, a dot with nothing after
  // it, a level below subcomponent, segment index zero, or no field at all.
  for (const char* bad : {"-5", "PID-", "PID-0", "PID-5.", "PID-5.1.2.3", "PID[0]-5", "PID"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Show(kAdt, {"--path", bad}).exitCode, 2);
  }
  // This message declares # as field separator, $ for components and * for repetitions, and ends
  // its lines with line feeds. PID-2 is therefore x$y*z, whose second repetition is z, and MSH-3
  // is A$B, whose second component is B. The path itself keeps its usual dots and brackets.
  const std::string own = "MSH#$*@%#A$B\nPID#1#x$y*z\n";
  EXPECT_EQ(Show(own, {"--path", "PID-2[2]"}).out, "z\n");
  EXPECT_EQ(Show(own, {"--path", "MSH-3.2"}).out, "B\n");
  EXPECT_EQ(Show(own, {"--path", "MSH-1"}).out, "#\n");
  EXPECT_NE(Show(own).out.find("PID-2[2]"), std::string::npos);
}

}  // namespace
}  // namespace hl7xml_cli
