// The shared base of the ER7 readers: frame strip, split, walk and field numbering, message type.
#include "read/er7_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hl7xml {
namespace {

// The start block goes first and the end block is then searched behind position 0 of what remains.
// For "\x0b\x1c" the first step leaves "\x1c", now at position 0, so it stays. CRs are not
// touched: the framed row keeps two, and the walk later passes over the empty segment between
// them.
TEST(StripFrame, RemovesOneStartBlockAndTheLastEndBlock) {
  struct Row {
    const char* name;
    std::string text;
    std::string expected;
  } rows[] = {
      {"framed", "\x0bMSH|\r\x1c\r", "MSH|\r\r"},
      {"unframed", "MSH|\r", "MSH|\r"},
      {"two start blocks", "\x0b\x0bMSH|", "\x0bMSH|"},
      {"start block inside", "MS\x0bH|", "MS\x0bH|"},
      {"two end blocks",
       "A\x1c"
       "B\x1c\r",
       "A\x1c"
       "B\r"},
      {"end block first", "\x1cMSH|", "\x1cMSH|"},
      {"end block only", "\x1c", "\x1c"},
      {"start then end block", "\x0b\x1c", "\x1c"},
      {"empty", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string text = row.text;
    StripFrame(text);
    EXPECT_EQ(text, row.expected);
  }
}

std::vector<std::string> Tokens(const std::string& text, const char* delimiters) {
  std::vector<std::string> tokens;
  // Er7Split hands out string views, so each token is copied into a string of its own.
  // emplace_back is needed because the conversion from a view to std::string is explicit.
  for (const std::string_view token : Er7Split(text, delimiters)) tokens.emplace_back(token);
  return tokens;
}

// The empty text gives no token at all, whereas a single "|" gives two empty ones. The delimiters
// are a set of characters and not a sequence: CR LF splits twice and leaves an empty token
// between, which callers have to skip.
TEST(Er7Split, KeepsEmptyTokensAndDropsDelimiters) {
  using V = std::vector<std::string>;
  struct Row {
    std::string text;
    const char* delimiters;
    V expected;
  } rows[] = {
      {"", kFieldDelimiter, V{}},
      {"|", kFieldDelimiter, V{"", ""}},
      {"a||b", kFieldDelimiter, V{"a", "", "b"}},
      {"a", kFieldDelimiter, V{"a"}},
      {"|a|", kFieldDelimiter, V{"", "a", ""}},
      {"A\r\nB", kSegmentEnds, V{"A", "", "B"}},
      {"A\rB\n", kSegmentEnds, V{"A", "B", ""}},
      {"^R01^", kComponentDelimiter, V{"", "R01", ""}},
      {"\xff|\x80", kFieldDelimiter, V{"\xff", "\x80"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Tokens(row.text, row.delimiters), row.expected);
  }
}

// Only the exact text ^~\& is refused, since MSH-2 contains the delimiter without having
// components. One more character, as in "^~\&^", makes it an ordinary field with components again.
TEST(HasComponents, RefusesTheEncodingCharacters) {
  struct Row {
    const char* field;
    bool expected;
  } rows[] = {
      {"A^B", true}, {"^", true}, {"^~\\&", false}, {"^~\\&^", true}, {"ACK", false}, {"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.field);
    EXPECT_EQ(HasComponents(row.field), row.expected);
  }
}

// Records every field as "SEG-n=text"; ends the walk at the field named stopAt.
class Recorder : public Er7FieldHandler {
 public:
  // The default never ends a walk, because a recorded entry has at least the "-" and "=" and so
  // cannot equal the empty string.
  explicit Recorder(std::string stopAt = "") : stopAt_(std::move(stopAt)) {}
  bool Take(const Er7Field& field) override {
    // Stored before the comparison, so the field that ends the walk is itself in the list. The
    // segment name and text are copied, which keeps the entries valid after the walk.
    fields.push_back(std::string(field.segment) + "-" + std::to_string(field.number) + "=" +
                     std::string(field.text));
    return fields.back() != stopAt_;
  }
  std::vector<std::string> fields;

 private:
  std::string stopAt_;
};

std::vector<std::string> Walk(const std::string& message) {
  Recorder recorder;
  WalkMessage(message.c_str(), recorder);
  return recorder.fields;
}

// In MSH the first token after the name is number 2, because the bar itself is MSH-1; other
// segments start at 1, also MSHX, whose name merely begins the same. Empty fields advance the
// number without a call, so "PID||X" reports just PID-2. The end block is removed before
// splitting, so the last field of a frame without final CR is "2" and not "2" with 0x1C behind it.
TEST(WalkMessage, NumbersFieldsAsHl7Does) {
  using V = std::vector<std::string>;
  struct Row {
    const char* name;
    std::string message;
    V expected;
  } rows[] = {
      {"MSH-1 is not a token", "MSH|^~\\&|A|B", V{"MSH-2=^~\\&", "MSH-3=A", "MSH-4=B"}},
      {"empty fields are counted, not handed over", "PID||X", V{"PID-2=X"}},
      {"MSH-9 after an empty MSH-8", "MSH|^~\\&|S|F|R|RF|T||ORU^R01|1|P|2.3.1",
       V{"MSH-2=^~\\&", "MSH-3=S", "MSH-4=F", "MSH-5=R", "MSH-6=RF", "MSH-7=T", "MSH-9=ORU^R01",
         "MSH-10=1", "MSH-11=P", "MSH-12=2.3.1"}},
      {"segment starting with a bar", "|A|B", V{"-1=A", "-2=B"}},
      {"name compared whole", "MSHX|A", V{"MSHX-1=A"}},
      {"lines without a bar are skipped", "hello\rQAK|SR|OK\r\rbye", V{"QAK-1=SR", "QAK-2=OK"}},
      {"CR ends", "A|1\rB|2\r", V{"A-1=1", "B-1=2"}},
      {"LF ends", "A|1\nB|2\n", V{"A-1=1", "B-1=2"}},
      {"CR LF ends", "A|1\r\nB|2\r\n", V{"A-1=1", "B-1=2"}},
      {"framed",
       "\x0b"
       "A|1\rB|2\r\x1c\r",
       V{"A-1=1", "B-1=2"}},
      {"framed without final CR",
       "\x0b"
       "A|1\rB|2\x1c\r",
       V{"A-1=1", "B-1=2"}},
      {"8-bit bytes pass verbatim", "\xc4|\x80\xff|", V{"\xc4-1=\x80\xff"}},
      {"nothing", "", V{}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Walk(row.message), row.expected);
  }
}

// Returning false stops the whole walk and not just the segment: neither B-2 nor C-1 is handed
// over.
TEST(WalkMessage, EndsWhenTheHandlerSaysSo) {
  Recorder recorder("B-1=2");
  WalkMessage("A|1\rB|2|3\rC|4\r", recorder);
  EXPECT_EQ(recorder.fields, (std::vector<std::string>{"A-1=1", "B-1=2"}));
}

TEST(WalkMessage, SurvivesBinaryGarbage) {
  std::string garbage;
  // The added 1 keeps each byte between 1 and 255, so no zero byte cuts the C string short.
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>(1 + (i * 131 + i / 7) % 255);
  Recorder recorder;
  WalkMessage(garbage.c_str(), recorder);
  EXPECT_FALSE(recorder.fields.empty());
}

// TakeFrom returns true only when the event was stored. With "^R01" the single non-empty component
// becomes the type, the event stays empty and the result is false. The segment name must be
// exactly MSH, in capitals and without a trailing blank, and the number 9. Without components
// nothing is stored, not even ACK as a type.
TEST(MessageType, TakesTheFirstTwoNonEmptyComponentsOfMsh9) {
  struct Row {
    const char* segment;
    int number;
    const char* text;
    const char* type;
    const char* event;
    bool eventTaken;
  } rows[] = {
      {"MSH", 9, "ORU^R01", "ORU", "R01", true},
      {"MSH", 9, "^ORU^^R01", "ORU", "R01", true},
      {"MSH", 9, "ACK^R01^ACK", "ACK", "R01", true},
      {"MSH", 9, "^R01", "R01", "", false},
      {"MSH", 9, "ACK", "", "", false},
      {"MSH", 9, "^~\\&", "", "", false},
      {"MSH", 10, "ORU^R01", "", "", false},
      {"msh", 9, "ORU^R01", "", "", false},
      {"MSH ", 9, "ORU^R01", "", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    MessageType pair;
    // Named strings keep the characters alive while the field that refers to them is in use.
    const std::string segment = row.segment;
    const std::string text = row.text;
    EXPECT_EQ(pair.TakeFrom(Er7Field{segment, row.number, text}), row.eventTaken);
    EXPECT_EQ(pair.type, row.type);
    EXPECT_EQ(pair.event, row.event);
  }
}

// This is the rule behind "ORU_Q03" from GetHL7MessageType: "^ORU" has one non-empty component,
// which replaces the type, and Q03 from the first message remains. A caller that wants a fresh
// pair for each message has to start with a new object.
TEST(MessageType, ALaterMsh9KeepsTheEventItLacks) {
  MessageType pair;
  const std::string msh = "MSH";
  const std::string first = "DSR^Q03";
  const std::string second = "^ORU";
  pair.TakeFrom(Er7Field{msh, 9, first});
  pair.TakeFrom(Er7Field{msh, 9, second});
  EXPECT_TRUE(pair.Is("ORU", "Q03"));
  // Is compares whole texts, so the prefix Q0 does not match Q03.
  EXPECT_FALSE(pair.Is("ORU", "Q0"));
}

}  // namespace
}  // namespace hl7xml
