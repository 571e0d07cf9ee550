// Tests of reading and setting one ER7 field by segment and number.
#include "messages/er7_fields.h"

#include <gtest/gtest.h>

namespace hl7xml_cli {
namespace {

// Each row sets one field in a small ER7 text and compares the whole text afterwards, so a change
// to any other byte shows up as well. SetEr7Field edits the string in place and returns whether it
// could set the field. Er7Field then reads the value back.
struct SetRow {
  const char* name;
  const char* before;
  const char* segment;
  int field;
  const char* value;
  bool found;
  const char* after;
};

TEST(Er7Fields, SetEr7FieldReplacesOrAddsOneField) {
  const SetRow rows[] = {
      {"MSH-3", "MSH|^~\\&|zavo|4726|\rPID|1|\r", "MSH", 3, "LIS", true,
       "MSH|^~\\&|LIS|4726|\rPID|1|\r"},
      {"MSH-10 past the end", "MSH|^~\\&|A\r", "MSH", 10, "C-1", true, "MSH|^~\\&|A|||||||C-1\r"},
      {"a bar-ended line", "MSA|AA|\r", "MSA", 3, "x", true, "MSA|AA||x\r"},
      {"the first segment of the name", "OBX|1\rOBX|2\r", "OBX", 1, "9", true, "OBX|9\rOBX|2\r"},
      {"a value emptied", "MSH|^~\\&|zavo|4726|", "MSH", 4, "", true, "MSH|^~\\&|zavo||"},
      {"the separator MSH-1 declares", "MSH#^~\\&#zavo#4726\r", "MSH", 3, "LIS", true,
       "MSH#^~\\&#LIS#4726\r"},
      {"no such segment", "PID|1\r", "MSA", 2, "x", false, "PID|1\r"},
      {"MSH-1 is the separator, not set", "MSH|^~\\&|\r", "MSH", 1, "x", false, "MSH|^~\\&|\r"},
  };
  for (const SetRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::string er7 = row.before;
    EXPECT_EQ(SetEr7Field(er7, row.segment, row.field, row.value), row.found);
    EXPECT_EQ(er7, row.after);
    // The value is read back only after a successful set. In the MSH-1 row nothing is written, and
    // reading MSH-1 would give the separator, not "x".
    if (row.found) {
      EXPECT_EQ(Er7Field(er7, row.segment, row.field), row.value);
    }
  }
}

TEST(Er7Fields, Er7FieldCountsMshFromTheSeparator) {
  // In MSH the separator itself counts as field 1, so MSH-10 is the ninth piece after the name,
  // while MSA-2 is simply the second. A field past the end and a segment that is absent both read
  // as empty.
  const std::string er7 = "MSH|^~\\&|A|B||||||C-1|P\rMSA|AA|C-1\r";
  EXPECT_EQ(Er7Field(er7, "MSH", 1), "|");
  EXPECT_EQ(Er7Field(er7, "MSH", 2), "^~\\&");
  EXPECT_EQ(Er7Field(er7, "MSH", 10), "C-1");
  EXPECT_EQ(Er7Field(er7, "MSA", 2), "C-1");
  EXPECT_EQ(Er7Field(er7, "MSA", 3), "");
  EXPECT_EQ(Er7Field(er7, "PID", 1), "");
}

}  // namespace
}  // namespace hl7xml_cli
