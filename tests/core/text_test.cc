// Decimals, timestamps and bounded record texts.
#include "core/text.h"

#include <gtest/gtest.h>

#include <climits>

#include "core/platform.h"
#include "core/result_buffer.h"

namespace hl7xml {
namespace {

TEST(DecimalValue, ReadsLeadingNumber) {
  struct Row {
    const char* text;
    int expected;
  } rows[] = {
      {"3", 3},
      {"12abc", 12},
      {"", 0},
      {"abc", 0},
      {"  -7", -7},
      {"+5", 5},
      {"\t42x", 42},
      {"207^Error", 207},
      {"-", 0},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-99999999999999999999", INT_MIN},
      {"99999999999999999999", INT_MAX},
  };
  // Leading white space and a sign are accepted and digits are read up to the first other
  // character. Without digits the value is 0, and a number outside int stops at the nearer limit,
  // so 2147483648 gives 2147483647.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(DecimalValue(row.text), row.expected);
  }
}

TEST(Decimal, WritesPercentD) {
  EXPECT_EQ(Decimal(0), "0");
  EXPECT_EQ(Decimal(-12), "-12");
  // INT_MIN has no positive counterpart in int, so negating it before writing its digits would
  // overflow.
  EXPECT_EQ(Decimal(INT_MIN), "-2147483648");
}

TEST(LocalTimestamp, IsFourteenDigitsOfTheLocalClock) {
  const LocalTime before = CurrentLocalTime();
  const std::string stamp = LocalTimestamp();
  ASSERT_EQ(stamp.size(), 14u);
  EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(std::stoi(stamp.substr(0, 4)), before.year);
}

TEST(BoundedText, NeverReadsPastTheWidth) {
  // The array holds no NUL, so the width argument alone can end the read.
  const char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(BoundedText(unterminated, 4), "abcd");
  EXPECT_EQ(BoundedText("ab\0cd", 5), "ab");
}

TEST(SplitFieldName, TakesOnlySegmentDotNumber) {
  struct Row {
    const char* name;
    bool splits;
    const char* segment;
    int field;
  } rows[] = {
      {"PID.5", true, "PID", 5}, {"OBX.16", true, "OBX", 16}, {"PID.05", false, "", 0},
      {"PID.", false, "", 0},    {"PID", false, "", 0},       {"PID.5a", false, "", 0},
      {".5", true, "", 5},       {"PID.0", false, "", 0},     {"PID.1234567890", false, "", 0}};
  // The number must start with 1 to 9 and run to the end of the name, and ten digits are refused.
  // The segment part may be empty, as in ".5".
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string segment;
    int field = 0;
    ASSERT_EQ(SplitFieldName(row.name, segment, field), row.splits);
    if (!row.splits) continue;
    EXPECT_EQ(segment, row.segment);
    EXPECT_EQ(field, row.field);
  }
}

TEST(StoreBoundedText, CutsToWidthMinusOne) {
  char field[5] = {'x', 'x', 'x', 'x', 'x'};
  // The width passed is 4 although the array has 5 bytes: "abc" and its NUL fill bytes 0 to 3, and
  // byte 4 must stay 'x'.
  StoreBoundedText(field, 4, "abcdef");
  EXPECT_STREQ(field, "abc");
  EXPECT_EQ(field[4], 'x');
}

TEST(ResultBuffer, FillsItsBlockExactly) {
  const char* framed = NewFramedXmlBuffer("<A />");
  ASSERT_NE(framed, nullptr);
  EXPECT_EQ(std::string(framed), "\x0b<A />\x0d\x1c\x0d");
  FreeHeapBlock(const_cast<char*>(framed));
  // The ER7 text already brings 0x0B, CR and 0x1C, so just the closing CR is added; the XML text
  // above gets the whole frame.
  const char* er7 = NewFramedEr7Buffer("\x0bMSH|\x0d\x1c");
  ASSERT_NE(er7, nullptr);
  EXPECT_EQ(std::string(er7), "\x0bMSH|\x0d\x1c\x0d");
  FreeHeapBlock(const_cast<char*>(er7));
}

}  // namespace
}  // namespace hl7xml
