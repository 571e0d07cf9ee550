// hl7xml validate: the lines and summaries, the JSON form, profiles and the exit codes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"
#include "command_run.h"
#include "support/scratch_directory.h"

namespace hl7xml_cli {
namespace {

using hl7xml_test::ScratchDirectory;

// Runs the validate command through Hl7xml() on scratch files, and on a path that does not exist,
// and checks exit code, output and error text. This message gives no finding and kWrongStatus
// gives one error. The exit code tells three outcomes apart: 0 for no error, 1 for a message with
// an error, 2 for a file or profile that cannot be used.
const char kClean[] =
    "MSH|^~\\&|AN|LAB01|LIS|HOSP|20240311091500||ORU^R01|C1|P|2.3.1\rPID|1||M1||Doe^J\r"
    "OBR|1|||CBC\rOBX|1|NM|GLU||5.8|||N|||F\r";
// Only the third OBX is wrong: its eleventh field holds Z where the other two hold F, hence the
// path OBX[3]-11.
const char kWrongStatus[] =
    "MSH|^~\\&|AN|LAB|LIS|HOSP|20240311091500||ORU^R01|C2|P|2.3.1\rPID|1||M1||Doe^J\r"
    "OBR|1|||CBC\rOBX|1|NM|GLU||5.8|||N|||F\rOBX|2|NM|K||4.1|||N|||F\rOBX|3|NM|NA||140|||N|||Z\r";

TEST(ValidateCommand, OneLinePerFindingAndASummaryPerMessage) {
  ScratchDirectory scratch;
  // Each text ends in a carriage return, so when they are joined the second MSH starts a segment
  // of its own, and with it message 2. One bad message is enough for exit code 1.
  const std::string file = scratch.write("two.hl7", std::string(kClean) + kWrongStatus);
  const CommandRun run = Hl7xml({"validate", file});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(run.out,
            file +
                " message 1: ORU^R01 v2.3.1, 0 errors, 0 warnings, 0 information\n"
                "OBX[3]-11  error  value \"Z\" not in table 0085 (observation result status)\n" +
                file + " message 2: ORU^R01 v2.3.1, 1 error, 0 warnings, 0 information\n");
  EXPECT_EQ(Hl7xml({"validate", scratch.write("clean.hl7", kClean)}).exitCode, 0);
}

TEST(ValidateCommand, JsonGivesOneReportPerMessage) {
  ScratchDirectory scratch;
  const CommandRun run = Hl7xml({"validate", "--json", scratch.write("m.hl7", kWrongStatus)});
  EXPECT_EQ(run.exitCode, 1);
  // rfind from position 0 can match only at the very start, so this checks a prefix.
  EXPECT_EQ(run.out.rfind("{\"version\":\"2.3.1\",\"structure\":\"ORU_R01\"", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("\"path\":\"OBX[3]-11\",\"rule\":\"field-table\",\"value\":\"Z\""),
            std::string::npos);
}

TEST(ValidateCommand, ProfileFindingsAreMarkedAndABadProfileNamesTheKey) {
  ScratchDirectory scratch;
  const std::string message = scratch.write("m.hl7", kClean);
  // kClean has LAB01 in MSH-4 and passes without a profile, so the error can come only from this
  // one.
  const std::string profile =
      scratch.write("p.json", R"({"messages":{"ORU^R01":{"fields":{"MSH-4":{"fixed":"LAB02"}}}}})");
  const CommandRun run = Hl7xml({"validate", message, "--profile", profile});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("MSH-4  error  value \"LAB01\" is not \"LAB02\"  [profile]\n"),
            std::string::npos)
      << run.out;
  const std::string bad =
      scratch.write("bad.json", R"({"messages":{"ORU^R01":{"fields":{"MSH-4":{"fixd":"x"}}}}})");
  const CommandRun refused = Hl7xml({"validate", message, "--profile", bad});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("messages.ORU^R01.fields.MSH-4.fixd: unknown key"), std::string::npos)
      << refused.err;
}

TEST(ValidateCommand, AFileThatCannotBeReadExitsTwo) {
  const CommandRun run = Hl7xml({"validate", "/nonexistent/m.hl7"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("/nonexistent/m.hl7"), std::string::npos);
}

}  // namespace
}  // namespace hl7xml_cli
