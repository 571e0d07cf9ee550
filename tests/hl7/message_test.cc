// hl7::Message: the shared table of paths, set and encode round trips, bad paths, non-messages.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hl7_message.h"

namespace hl7 {
namespace {

// The text of a column of the shared table, its placeholders made bytes.
std::string Bytes(std::string text) {
  // The table is read by line and split at tabs, so a raw LF inside a cell would end its row;
  // hence the spelled-out names.
  const std::pair<const char*, const char*> placeholders[] = {
      {"<CR>", "\r"}, {"<LF>", "\n"}, {"<VT>", "\x0b"}, {"<FS>", "\x1c"}};
  for (const auto& [name, byte] : placeholders) {
    // The search goes on from the byte just put in, which starts no placeholder, so the loop ends.
    // In "a<CR>b" the match at 1 shrinks four characters to one, and the next search from 1 finds
    // nothing.
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
      text.replace(at, std::strlen(name), byte);
    }
  }
  return text;
}

// Cells are split first and decoded after, so a decoded byte cannot split a row. A file that does
// not open gives no rows, which the caller's size check turns into a failure.
std::vector<std::vector<std::string>> TableRows() {
  std::ifstream file(HL7XML_MESSAGE_PATHS, std::ios::binary);
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> columns;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) columns.push_back(Bytes(cell));
    // getline yields no cell after a final tab, so a row whose expected value is empty would come
    // out one column short and fail the check for four columns.
    if (line.back() == '\t') columns.emplace_back();
    rows.push_back(columns);
  }
  return rows;
}

// Rows run in file order, and a message row stores its parsed text under a name that later rows
// look up. It must therefore stand before the rows using it, as at() throws for an unknown name. A
// refused row holds the text and part of the reason; the remaining kinds hold message name, path
// and expected result.
TEST(Message, ReadsTheSharedTable) {
  const std::vector<std::vector<std::string>> rows = TableRows();
  // Without this lower bound a missing or cut-off table would pass with nothing tested.
  ASSERT_GT(rows.size(), 80u);
  std::map<std::string, Message> messages;
  for (const std::vector<std::string>& row : rows) {
    ASSERT_GE(row.size(), 3u);
    const std::string& kind = row[0];
    std::string error;
    if (kind == "message") {
      std::optional<Message> message = Message::parse(row[2], &error);
      ASSERT_TRUE(message) << row[1] << ": " << error;
      messages[row[1]] = std::move(*message);
      continue;
    }
    if (kind == "refused") {
      EXPECT_FALSE(Message::parse(row[1], &error)) << row[1];
      EXPECT_NE(error.find(row[2]), std::string::npos) << error;
      continue;
    }
    ASSERT_EQ(row.size(), 4u) << row[1] << " " << row[2];
    const Message& message = messages.at(row[1]);
    const std::string& path = row[2];
    const std::string& expected = row[3];
    SCOPED_TRACE(row[1] + " " + kind + " " + path);
    if (kind == "get") {
      // A missing value becomes "(none) " plus the error text, so a get row can also expect an
      // absent value together with its message.
      EXPECT_EQ(message.get(path, &error).value_or("(none) " + error), expected);
    } else if (kind == "raw") {
      EXPECT_EQ(message.raw(path, &error).value_or("(none)"), expected) << error;
    } else if (kind == "count") {
      // A count that was refused is an empty optional, which equals no number, so it cannot pass
      // for 0.
      EXPECT_EQ(message.count(path, &error), std::stoul(expected)) << error;
    } else if (kind == "bad") {
      EXPECT_FALSE(message.get(path, &error));
      EXPECT_NE(error.find(expected), std::string::npos) << error;
      EXPECT_NE(error.find("'" + path + "'"), std::string::npos) << error;
      EXPECT_FALSE(message.raw(path));
    } else {
      // A misspelled kind fails here instead of being skipped unnoticed.
      ADD_FAILURE() << "unknown row " << kind;
    }
  }
}

// Mixed line ends, an empty line and a missing last terminator must survive while nothing is
// changed. Parsing takes the framed text; encode() leaves the frame off and encode(true) puts it
// back.
TEST(Message, EncodesTheInputByteForByteUntilSomethingIsSet) {
  const std::string texts[] = {
      "MSH|^~\\&|A|B\rPID|1\r",
      "MSH|^~\\&|A|B\r\nPID|1\r\n\r\n",
      "MSH#*%!@$#A\nPID#1",
  };
  for (const std::string& text : texts) {
    const std::optional<Message> message = Message::parse(framed(text));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->encode(), text);
    EXPECT_EQ(message->encode(true), framed(text));
  }
}

// The value given to set is data, so its "^" becomes \S\, whereas setRaw lets it separate
// components. Missing places before the target are filled with empty ones: PID-3[4].2 on X~Y gives
// X~Y~~^W. A path without a repetition number, such as PID-3, replaces the whole field.
TEST(Message, SetsValuesCreatingWhatIsMissing) {
  const std::string kText = "MSH|^~\\&|A|B|||||ORU^R01|1|P|2.3.1\nPID|1||X~Y||Doe^John\nOBX|1\n";
  struct Row {
    const char* path;
    const char* value;
    bool raw;
    const char* line;  // the changed segment as encoded
  } rows[] = {
      {"PID-5", "Roe^Ann", false, "PID|1||X~Y||Roe\\S\\Ann"},
      {"PID-5", "Roe^Ann", true, "PID|1||X~Y||Roe^Ann"},
      {"PID-5.2", "Ann", false, "PID|1||X~Y||Doe^Ann"},
      {"PID-5.4", "Jr", false, "PID|1||X~Y||Doe^John^^Jr"},
      {"PID-5.1.2", "van", false, "PID|1||X~Y||Doe&van^John"},
      {"PID-3[2]", "Z", false, "PID|1||X~Z||Doe^John"},
      {"PID-3[4].2", "W", false, "PID|1||X~Y~~^W||Doe^John"},
      {"PID-3", "only", false, "PID|1||only||Doe^John"},
      {"PID-8", "F", false, "PID|1||X~Y||Doe^John|||F"},
      {"PID-2", "a|b", false, "PID|1|a\\F\\b|X~Y||Doe^John"},
      {"MSH-3", "LAB", false, "MSH|^~\\&|LAB|B|||||ORU^R01|1|P|2.3.1"},
      {"MSH-13", "7", false, "MSH|^~\\&|A|B|||||ORU^R01|1|P|2.3.1|7"},
      {"OBX[1]-5", "5.6", false, "OBX|1||||5.6"},
      {"OBX[3]-1", "3", false, "OBX|3"},
      {"ZPI-2", "z", false, "ZPI||z"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    // Parsed afresh for each row, so no row sees what another one set.
    Message message = *Message::parse(kText);
    std::string error;
    ASSERT_TRUE(row.raw ? message.setRaw(row.path, row.value, &error)
                        : message.set(row.path, row.value, &error))
        << error;
    const std::string encoded = message.encode();
    // The added CR pins the end of the segment, so extra fields after the expected ones would not
    // match.
    EXPECT_NE(encoded.find(std::string(row.line) + "\r"), std::string::npos) << encoded;
    // The input ends its lines in LF; once something is set, the whole message is written with CR,
    // the untouched segments too.
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    // What was set reads back, and the message encoded reads as the one in memory.
    if (!row.raw) {
      EXPECT_EQ(message.get(row.path), row.value);
    }
    const std::optional<Message> again = Message::parse(encoded);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->encode(), encoded);
    EXPECT_EQ(again->get(row.path), message.get(row.path));
  }
}

// Paths number segments of one name from 1 and renumber after a removal: with OBX[2] gone, the
// former OBX[3] is the second. segmentName instead counts all segments from 0, so 4 is the last of
// five and 5 gives an empty name.
TEST(Message, AddsAndRemovesSegments) {
  Message message = *Message::parse("MSH|^~\\&|A\rOBX|1\rOBX|2\rNTE|1\r");
  std::string error;
  ASSERT_TRUE(message.addSegment("ZPI", &error)) << error;
  ASSERT_TRUE(message.set("ZPI-1", "z"));
  ASSERT_TRUE(message.set("OBX[3]-1", "3"));  // after the last OBX, not at the end
  EXPECT_EQ(message.encode(), "MSH|^~\\&|A\rOBX|1\rOBX|2\rOBX|3\rNTE|1\rZPI|z\r");
  ASSERT_TRUE(message.removeSegment("OBX[2]", &error)) << error;
  EXPECT_EQ(message.encode(), "MSH|^~\\&|A\rOBX|1\rOBX|3\rNTE|1\rZPI|z\r");
  EXPECT_EQ(message.count("OBX"), 2u);
  EXPECT_EQ(message.segmentCount(), 5u);
  EXPECT_EQ(message.segmentName(4), "ZPI");
  EXPECT_EQ(message.segmentName(5), "");

  EXPECT_EQ(message.encode(), "MSH|^~\\&|A\rOBX|1\rOBX|3\rNTE|1\rZPI|z\r");
}

// All rows call the same message, held by reference, so the final encode shows that no refused
// call left a partial change. A raw value may not hold a separator of its own level or above: "^"
// is refused in PID-5.1, though PID-5 itself takes it. Setting into a missing MSH[2] is refused,
// unlike a missing OBX.
TEST(Message, RefusalsNameTheirReason) {
  Message message = *Message::parse("MSH|^~\\&|A\rOBX|1\r");
  const struct {
    std::function<bool(std::string*)> call;
    const char* reason;
  } rows[] = {
      {[&](std::string* e) { return message.removeSegment("OBX[3]", e); }, "no segment 'OBX[3]'"},
      {[&](std::string* e) { return message.removeSegment("MSH", e); }, "MSH that opens"},
      {[&](std::string* e) { return message.removeSegment("OBX-1", e); }, "names a field"},
      {[&](std::string* e) { return message.addSegment("MSH", e); }, "other than MSH"},
      {[&](std::string* e) { return message.addSegment("Z1", e); }, "segment name 'Z1'"},
      {[&](std::string* e) { return message.set("MSH-2", "^~", e); }, "are the delimiters"},
      {[&](std::string* e) { return message.setRaw("MSH-1", "#", e); }, "are the delimiters"},
      {[&](std::string* e) { return message.setRaw("PID-5", "a|b", e); }, "separator"},
      {[&](std::string* e) { return message.setRaw("PID-5.1", "a^b", e); }, "separator"},
      {[&](std::string* e) { return message.setRaw("PID-5", "a\rb", e); }, "segment end"},
      {[&](std::string* e) { return message.count("PID-5.1.1", e).has_value(); }, "no parts"},
      {[&](std::string* e) { return message.set("MSH[2]-3", "x", e); }, "never a new one"},
  };
  for (const auto& row : rows) {
    std::string error;
    EXPECT_FALSE(row.call(&error)) << row.reason;
    EXPECT_NE(error.find(row.reason), std::string::npos) << error;
  }
  EXPECT_EQ(message.encode(), "MSH|^~\\&|A\rOBX|1\r");
}

// The copy is taken from the new owner, so it still has the content, while the emptied message
// must answer with an error.
TEST(Message, AMovedFromMessageSaysSo) {
  Message message = *Message::parse("MSH|^~\\&|A\r");
  Message taken = std::move(message);
  Message copy = taken;
  std::string error;
  EXPECT_FALSE(message.get("MSH-3", &error));  // NOLINT(bugprone-use-after-move): the point
  EXPECT_NE(error.find("no message"), std::string::npos);
  EXPECT_EQ(copy.get("MSH-3"), "A");
  EXPECT_EQ(copy.delimiters(), "|^~\\&");
}

// The texts use numbers in brackets only above 1; how a written [1] prints is not fixed here.
TEST(Path, PrintsWhatItRead) {
  for (const char* text : {"PID-5", "OBX[3]-5[2].1.4", "ZPI", "OBX[2]", "MSH-9.2"}) {
    EXPECT_EQ(Path::parse(text)->toString(), text);
  }
}

}  // namespace
}  // namespace hl7
