// Segment prototypes, placeholder filling and the removal of the placeholders left.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "HL7XML.h"
#include "er7/er7_test_support.h"

namespace {

using er7test::Bars;

// NAME|NAME.1|...|NAME.n| CR, written out here the long way.
std::string Placeholders(const std::string& name, int count) {
  // The name brings its own bar before the loop, so n placeholders come with n + 1 bars; a count
  // of 0 gives just the name, a bar and the CR.
  std::string text = name + "|";
  for (int n = 1; n <= count; ++n) text += name + "." + std::to_string(n) + "|";
  return text + "\r";
}

// fieldCount is the highest placeholder number, and member points to the getter of that segment,
// so one loop can call each getter through the .* operator.
struct KnownRow {
  const char* name;
  int fieldCount;
  std::string (CHL7XML::*member)();
};

const KnownRow kKnownRows[] = {
    {"MSH", 20, &CHL7XML::GetMSHProtoType}, {"PID", 30, &CHL7XML::GetPIDProtoType},
    {"OBR", 45, &CHL7XML::GetOBRProtoType}, {"OBX", 17, &CHL7XML::GetOBXProtoType},
    {"MSA", 6, &CHL7XML::GetMSAProtoType},  {"QRD", 12, &CHL7XML::GetQRDProtoType},
    {"QRF", 9, &CHL7XML::GetQRFProtoType},  {"ERR", 1, &CHL7XML::GetERRProtoType},
    {"QAK", 2, &CHL7XML::GetQAKProtoType},  {"DSP", 5, &CHL7XML::GetDSPProtoType},
    {"DSC", 1, &CHL7XML::GetDSCProtoType},
};

// Three routes must give the same string: the segment's getter, the lookup by name and the builder
// called with the count. A field count changed in one of them fails here.
TEST(Prototype, EveryKnownSegmentHasItsPrototype) {
  CHL7XML api;
  for (const KnownRow& row : kKnownRows) {
    SCOPED_TRACE(row.name);
    // Among these segments MSH alone starts with the character 0x0b, which Placeholders leaves
    // out.
    const std::string lead = std::string(row.name) == "MSH" ? "\x0b" : "";
    const std::string expected = lead + Placeholders(row.name, row.fieldCount);
    EXPECT_EQ((api.*row.member)(), expected);
    EXPECT_EQ(api.GetSegProtoType(row.name), expected);
    EXPECT_EQ(api.SegHL7(row.name, row.fieldCount), expected);
  }
}

TEST(Prototype, ShortPrototypesByteForByte) {
  CHL7XML api;
  EXPECT_EQ(api.GetERRProtoType(), "ERR|ERR.1|\r");
  EXPECT_EQ(api.GetQAKProtoType(), "QAK|QAK.1|QAK.2|\r");
  EXPECT_EQ(api.GetDSPProtoType(), "DSP|DSP.1|DSP.2|DSP.3|DSP.4|DSP.5|\r");
  // 17 characters: one for 0x0b, 4 for MSH| and 6 each for MSH.1| and MSH.2|.
  EXPECT_EQ(api.GetMSHProtoType().substr(0, 17), "\x0bMSH|MSH.1|MSH.2|");
  const std::string pid = api.GetPIDProtoType();
  EXPECT_EQ(pid.substr(pid.size() - 15), "PID.29|PID.30|\r");
}

// The lookup wants the exact name: another case, a trailing blank, a longer name or a prefix finds
// nothing. SegHL7 differs, as it also builds for unknown names such as ZZZ.
TEST(Prototype, OtherNamesHaveNone) {
  CHL7XML api;
  for (const char* name : {"msh", "Pid", "ZZZ", "", "MSH ", "OBXX", "MS"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(api.GetSegProtoType(name), "");
  }
}

// A negative count works like 0, while 1000 or more gives an empty string without even the name.
// The leading 0x0b depends on the exact name MSH, so msh and MSHX go without it.
TEST(Prototype, BuiltForAnyNameAndCount) {
  struct Row {
    const char* name;
    int fieldCount;
    const char* expected;
  } rows[] = {
      {"MSH", 0, "\x0bMSH|\r"},
      {"PID", 0, "PID|\r"},
      {"ZZZ", 2, "ZZZ|ZZZ.1|ZZZ.2|\r"},
      {"msh", 1, "msh|msh.1|\r"},
      {"MSHX", 1, "MSHX|MSHX.1|\r"},
      {"OBX", -7, "OBX|\r"},
      {"", 1, "|.1|\r"},
      // More fields than any segment has: nothing, at once.
      {"PID", 1000, ""},
      {"PID", INT_MAX, ""},
  };
  CHL7XML api;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(api.SegHL7(row.name, row.fieldCount), row.expected);
  }
  // PID| and the CR take 5 characters, then come 9 fields of 6, 90 of 7 and 900 of 8: 5 + 54 + 630
  // + 7200 = 7889.
  EXPECT_EQ(api.SegHL7("PID", 999).size(), 7889u);  // the longest prototype built
}

TEST(Prototype, FrameCharacters) {
  CHL7XML api;
  EXPECT_EQ(api.SegEnd(), "\x1c");
  // SegStart replaces what the string held instead of appending, so it has to come before anything
  // else is added.
  std::string text = "held before";
  api.SegStart(text);
  EXPECT_EQ(text, "\x0b");
}

// The search is for the placeholder together with the bar behind it, and the value goes in with a
// bar of its own. That bar keeps PID.1 from hitting PID.10, but the left side is open, so D.1 also
// matches within XD.1. MSH.1 is special: it goes along with its bar and the value is ignored,
// because in HL7 the bar after MSH is itself field 1.
TEST(ReplacePlaceholder, FillsTheFirstPlaceholderWithItsBar) {
  struct Row {
    const char* trace;
    const char* placeholder;
    const char* value;
    std::string before;
    std::string after;
  } rows[] = {
      {"ordinary value", "QAK.2", "OK", "QAK|QAK.1|QAK.2|\r", "QAK|QAK.1|OK|\r"},
      {"empty value", "QAK.1", "", "QAK|QAK.1|QAK.2|\r", "QAK||QAK.2|\r"},
      {"MSH.1 drops its bar", "MSH.1", "|", "\x0bMSH|MSH.1|MSH.2|\r", "\x0bMSH|MSH.2|\r"},
      {"MSH.1 ignores a value", "MSH.1", "x", "\x0bMSH|MSH.1|MSH.2|\r", "\x0bMSH|MSH.2|\r"},
      {"PID.1 is not PID.10", "PID.1", "7", "PID|PID.10|PID.1|\r", "PID|PID.10|7|\r"},
      {"absent placeholder", "PID.3", "x", "PID|PID.1|\r", "PID|PID.1|\r"},
      {"empty text", "PID.1", "x", "", ""},
      {"first occurrence only", "A.1", "v", "A|A.1|A.1|\r", "A|v|A.1|\r"},
      {"plain substring search", "D.1", "v", "|XD.1|\r", "|Xv|\r"},
      {"value with delimiters", "DSP.3", "a|b^c", "DSP|DSP.3|\r", "DSP|a|b^c|\r"},
  };
  CHL7XML api;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.trace);
    std::string text = row.before;
    api.ReplaceHL7ProtoType(row.placeholder, row.value, text);
    EXPECT_EQ(text, row.after);
  }
}

TEST(ReplacePlaceholder, FieldOneLeavesFieldsTenToNineteen) {
  CHL7XML api;
  std::string pid = api.GetPIDProtoType();
  api.ReplaceHL7ProtoType("PID.1", "7", pid);
  const std::string fresh = api.GetPIDProtoType();
  // PID.10 to PID.19 begin with PID.1 too, so the whole rest is compared with a fresh prototype to
  // show that none of them was touched.
  EXPECT_EQ(pid, "PID|7|" + fresh.substr(std::string("PID|PID.1|").size()));
  // The first fill used up PID.1|, so this one finds nothing and the 7 stays.
  api.ReplaceHL7ProtoType("PID.1", "8", pid);
  EXPECT_EQ(pid.substr(0, 6), "PID|7|");
}

// The exported mechanism keeps its documented behaviour; the builders avoid it (see the
// segment builder tests for the verbatim lines).
TEST(ReplacePlaceholder, ValueHoldingALaterPlaceholderTakesItsValue) {
  CHL7XML api;
  std::string pid = "PID|PID.5|PID.9|\r";
  api.ReplaceHL7ProtoType("PID.5", "x PID.9", pid);
  // The text is now PID|x PID.9|PID.9| and the first PID.9| is the end of the value just filled
  // in. That one takes the nine, and the real field keeps its placeholder.
  api.ReplaceHL7ProtoType("PID.9", "nine", pid);
  EXPECT_EQ(pid, "PID|x nine|PID.9|\r");
}

TEST(RemovePlaceholders, FreshPrototypesBecomeEmptyFields) {
  CHL7XML api;
  for (const KnownRow& row : kKnownRows) {
    SCOPED_TRACE(row.name);
    std::string text = api.GetSegProtoType(row.name);
    api.RemoveHL7ProtoType(row.name, text);
    const std::string lead = std::string(row.name) == "MSH" ? "\x0b" : "";
    // Removal leaves the bars, so n fields keep n + 1 of them: ERR|ERR.1| becomes ERR||. MSH.1 is
    // not special here, so MSH keeps 21 bars.
    EXPECT_EQ(text, lead + row.name + Bars(row.fieldCount + 1) + "\r");
  }
}

// What goes is the name, a dot and the digits that follow, if any, wherever they stand, even
// inside a value. Many names here are regular expression syntax: read as a pattern, A+ would match
// AA.1 and an unbalanced group would throw, whereas the literal reading removes just A+.2.
TEST(RemovePlaceholders, MatchesTheNameLiterallyAndNeverThrows) {
  struct Row {
    const char* trace;
    // A std::string rather than a C string, so that the name with the embedded NUL keeps its three
    // characters.
    std::string name;
    std::string before;
    std::string after;
  } rows[] = {
      {"digits of any length", "PID", "PID|PID.7x|PID.123|\r", "PID|x||\r"},
      {"dot without digits", "PID", "PID|PID.|\r", "PID||\r"},
      {"another segment stays", "PID", "PID|OBR.3|PID.4|\r", "PID|OBR.3||\r"},
      {"own name inside a value", "PID", "PID|aPID.7b|\r", "PID|ab|\r"},
      {"case-sensitive", "PID", "PID|pid.1|\r", "PID|pid.1|\r"},
      {"empty text", "PID", "", ""},
      {"unknown name", "ZZZ", "ZZZ|ZZZ.1|ZZZ.2|\r", "ZZZ|||\r"},
      {"empty name", "", "x.12|y.|z", "x|y|z"},
      {"open parenthesis", "(", "(|(.1|x(.|\r", "(||x|\r"},
      {"open bracket", "[", "[|[.2|\r", "[||\r"},
      {"dot star", ".*", "ab.*.3|PID.4|\r", "ab|PID.4|\r"},
      {"plus", "A+", "AA.1|A+.2|\r", "AA.1||\r"},
      {"anchors", "^$", "x^$.1|\r", "x|\r"},
      {"backslash", "\\", "\\.5|\\d.5|\r", "|\\d.5|\r"},
      {"alternation", "A|B", "B.1|A|B.2|\r", "B.1||\r"},
      {"unbalanced group", "(?", "(?.1|\r", "|\r"},
      {"braces", "A{2}", "AA.1|A{2}.1|\r", "AA.1||\r"},
      {"quoting escape", "\\Q", "\\Q.1|Q.2|\r", "|Q.2|\r"},
      {"embedded NUL", std::string("A\0B", 3), std::string("A\0B.1|AB.2|", 11), "|AB.2|"},
  };
  CHL7XML api;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.trace);
    std::string text = row.before;
    EXPECT_NO_THROW(api.RemoveHL7ProtoType(row.name, text));
    EXPECT_EQ(text, row.after);
  }
}

// Whatever byte a one-character name is, it matches only itself.
TEST(RemovePlaceholders, EveryByteAsANameIsLiteral) {
  CHL7XML api;
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    // Built from a count and a character, so byte 0 gives a name of one character and not an empty
    // one.
    const std::string name(1, static_cast<char>(byte));
    // The neighbour must differ from the name under test, or its .8 would be removed as well.
    const std::string other = byte == 'Z' ? "Y" : "Z";
    // The doubled name checks that just the copy next to the dot goes: for A, A.7|Z.8|AA.| becomes
    // |Z.8|A|.
    std::string text = name + ".7|" + other + ".8|" + name + name + ".|";
    EXPECT_NO_THROW(api.RemoveHL7ProtoType(name, text));
    EXPECT_EQ(text, "|" + other + ".8|" + name + "|");
  }
}

}  // namespace
