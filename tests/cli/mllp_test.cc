// Tests of MLLP framing and of the frame reader that the server and the client share.
#include "mllp.h"

#include <gtest/gtest.h>

#include "message_split.h"

namespace hl7xml_cli {
namespace {

// The tests cover three ways of handling message text: adding or removing one frame, splitting a
// whole text into messages, and reading frames from bytes as they arrive. A frame is the start
// byte 0x0B, the message, then 0x1C and a carriage return. This sample serves both as input and as
// the expected result of Framed. FrameReader keeps its state between feeds and reports frames,
// dropped bytes and oversize input as events in the order they occur.
const std::string kFrame = "\x0bMSH|A\r\x1c\r";

// Every byte becomes a read of its own, so the start byte, the message and the two end bytes all
// arrive in separate calls and the reader has to remember where it is.
std::vector<FrameEvent> FeedBytewise(FrameReader& reader, const std::string& bytes) {
  std::vector<FrameEvent> events;
  for (char c : bytes) {
    for (FrameEvent& event : reader.feed(std::string(1, c))) events.push_back(std::move(event));
  }
  return events;
}

// Both functions can be applied twice without harm: framing a framed text adds nothing, and
// unframing bare text removes nothing.
TEST(Mllp, FramedAddsTheFrameOnceAndUnframedRemovesIt) {
  EXPECT_EQ(Framed("MSH|A\r"), kFrame);
  EXPECT_EQ(Framed(kFrame), kFrame);
  EXPECT_EQ(Unframed(kFrame), "MSH|A\r");
  EXPECT_EQ(Unframed("MSH|A\r"), "MSH|A\r");
}

// A whole text loses its frame by the readers' rule: up to the last end block, the byte order
// mark dropped; white space before the start block is the sender's, not the message's.
TEST(Mllp, UnframedDropsTheFrameAsTheReadersDo) {
  const std::string bom = "\xef\xbb\xbf";
  // In the row with an end block inside, the literal is split before B because B is a hex digit
  // and would otherwise be read as part of the \x1c escape.
  struct Row {
    const char* what;
    std::string text;
    std::string message;
  } rows[] = {
      {"a frame", kFrame, "MSH|A\r"},
      {"white space first", "\r\n " + kFrame, "MSH|A\r"},
      {"a mark inside", "\x0b" + bom + "MSH|A\r\x1c\r", "MSH|A\r"},
      {"an end block inside",
       "\x0bMSH|A\x1c"
       "B\r\x1c\r",
       "MSH|A\x1c"
       "B\r"},
      {"no end block", "\x0bMSH|A\r", "MSH|A\r"},
      {"no frame", "MSH|A\x1c\r", "MSH|A\x1c\r"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Unframed(row.text), row.message);
    // The library's withoutFrame is compared only where the text begins with the start byte, which
    // leaves out the rows with leading white space or no frame. Calling front() needs a text that
    // is not empty, so keep empty rows out of this table.
    if (row.text.front() == '\x0b') {
      EXPECT_EQ(Unframed(row.text), hl7::withoutFrame(row.text));
    }
  }
}

// What send frames and writes never holds the byte order mark of its file or of a frame in it.
TEST(Mllp, SplitMessagesDropByteOrderMarksBeforeAndInsideFrames) {
  const std::string bom = "\xef\xbb\xbf";
  struct Row {
    const char* what;
    std::string text;
  } rows[] = {
      {"before unframed text", bom + "MSH|A\r"},
      {"before a frame", bom + kFrame},
      {"inside a frame", "\x0b" + bom + "MSH|A\r\x1c\r"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The split must give exactly one message, without mark or frame. Framing it again must then
    // give the same bytes for all three inputs.
    EXPECT_EQ(SplitMessages(row.text), std::vector<std::string>{"MSH|A\r"});
    EXPECT_EQ(Framed(SplitMessages(row.text).front()), kFrame);
  }
}

// Cut while read, a text gives the messages that its whole gives, however the reads fall.
TEST(Mllp, MessagesCutAsReadAreTheMessagesOfTheWholeText) {
  const std::string bom = "\xef\xbb\xbf";
  struct Row {
    const char* what;
    std::string text;
  } rows[] = {
      {"CR ends, MSH inside a segment", "MSH|1\rPID|a\rMSH|2\rOBX|MSH|x\rMSH|3\r"},
      {"LF and CR LF ends, blank lines", "MSH|1\r\nPID|a\n\n  \nMSH|2\nPID|b\r\n"},
      {"batch segments between", "MSH|1\rBTS|1\rBHS|x\rMSH|2\rFTS|1\r"},
      {"a line after a trailer opens a message", "MSH|1\rBTS|1\rZZZ|x\rMSH|2\r"},
      {"a header of another separator ends no message", "MSH|1\rMSH^2\rPID|a\rMSH|3\r"},
      {"a header label alone", "MSH|1\rMSH\rPID|a\rMSH|3\r"},
      {"an end block line", "MSH|1\r\x1c\rMSH|2\r"},
      {"no line end at the end", "MSH|1\rMSH|2"},
      {"a byte order mark first", bom + "MSH|1\rMSH|2\r"},
      {"framed", kFrame + kFrame},
      {"not a header first", "FHS|x\rMSH|1\rMSH|2\r"},
      {"XML", "<ORU_R01><MSH/></ORU_R01>"},
      {"empty", ""},
  };
  for (const Row& row : rows) {
    // Small pieces cut line ends, MSH labels and the three-byte mark across reads, while 64 is
    // longer than any text here and delivers it in one read.
    for (const std::size_t pieceSize : {1, 2, 3, 5, 64}) {
      SCOPED_TRACE(std::string(row.what) + ", pieces of " + std::to_string(pieceSize));
      std::size_t read = 0;
      // Each call appends the next piece to the text and returns false once nothing is left. At
      // the end of the input, read equals the text's size, where substr gives an empty string and
      // does not throw.
      const auto readMore = [&](std::string& text) {
        const std::string piece = row.text.substr(read, pieceSize);
        read += piece.size();
        text += piece;
        return !piece.empty();
      };
      std::vector<std::string> messages;
      EXPECT_TRUE(ForEachMessageAsRead(
          readMore, [&](std::string&& message) { messages.push_back(std::move(message)); }));
      // SplitMessages on the whole text is the reference, so this test checks that the two agree,
      // not what the right cut is.
      EXPECT_EQ(messages, SplitMessages(row.text));
    }
  }
}

TEST(FrameReader, AFrameInSingleBytesGivesOneFrame) {
  FrameReader reader;
  const auto events = FeedBytewise(reader, kFrame);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, FrameEvent::kFrame);
  EXPECT_EQ(events[0].message, "MSH|A\r");
  EXPECT_FALSE(reader.insideFrame());
}

TEST(FrameReader, ThreeFramesInOneReadGiveThreeFrames) {
  FrameReader reader;
  const auto events = reader.feed(kFrame + kFrame + kFrame);
  ASSERT_EQ(events.size(), 3u);
  for (const FrameEvent& event : events) EXPECT_EQ(event.message, "MSH|A\r");
}

// A run of stray bytes gives one event with its length, placed before the frame that follows it: 4
// for "junk" and 2 for the two line feeds.
TEST(FrameReader, BytesOutsideFramesAreDroppedAndCounted) {
  FrameReader reader;
  const auto events = reader.feed("junk" + kFrame + "\n\n" + kFrame);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, FrameEvent::kDropped);
  EXPECT_EQ(events[0].byteCount, 4u);
  EXPECT_EQ(events[1].kind, FrameEvent::kFrame);
  EXPECT_EQ(events[2].kind, FrameEvent::kDropped);
  EXPECT_EQ(events[2].byteCount, 2u);
  EXPECT_EQ(events[3].kind, FrameEvent::kFrame);
}

// The count of 10 is the length of "MSH|broken", so the start byte is not included. The second
// start byte opens a new frame, which is then read normally.
TEST(FrameReader, AStartBlockInsideAFrameDropsTheUnfinishedFrame) {
  FrameReader reader;
  const auto events = reader.feed("\x0bMSH|broken" + kFrame);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, FrameEvent::kDropped);
  EXPECT_EQ(events[0].byteCount, 10u);
  EXPECT_EQ(events[1].message, "MSH|A\r");
}

// With a limit of 8, the ninth byte makes the frame oversize, and the event reports 8, not 9. The
// complete frame after it gives no event, and neither does a later feed, so a reader that has
// overflowed cannot be used again for the same stream.
TEST(FrameReader, AFrameOverTheLimitIsReportedOnceAndEndsReading) {
  FrameReader reader(8);
  const auto events = reader.feed("\x0b" + std::string(9, 'x') + "\x1c\r" + kFrame);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, FrameEvent::kOversize);
  EXPECT_EQ(events[0].byteCount, 8u);
  EXPECT_TRUE(reader.overflowed());
  EXPECT_TRUE(reader.feed(kFrame).empty());
}

// The limit counts only the bytes between the start byte and the end block, so 8 bytes of content
// pass although the whole frame is 11 bytes long.
TEST(FrameReader, AFrameOfExactlyTheLimitIsRead) {
  FrameReader reader(8);
  const auto events = reader.feed("\x0b" + std::string(8, 'x') + "\x1c\r");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, FrameEvent::kFrame);
}

}  // namespace
}  // namespace hl7xml_cli
