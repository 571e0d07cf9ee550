// The first message of a text: byte order mark, batch and file headers, empty lines, several
// messages; and the version its header names.
#include "hl7/framing.h"

#include <gtest/gtest.h>

namespace hl7 {
namespace {

// Each row pairs an input with the exact bytes firstMessage must give. Lines before the first MSH
// and blank lines go. The cut ends at the next MSH or at a trailer such as BTS, while the
// terminators of kept lines stay as they were, so CR, LF and CR LF may mix in a result.
TEST(FirstMessage, CutsTheFirstMessageOutOfTheText) {
  // Ends in its own CR, so rows can join it directly to a next segment or a second message.
  const std::string msh = "MSH|^~\\&|A|B|||||ORU^R01|1|P|2.5.1\r";
  struct Row {
    const char* what;
    std::string text;
    std::string message;
  } rows[] = {
      {"a message alone, unchanged", msh + "PID|1\r", msh + "PID|1\r"},
      {"line feeds and no last terminator, unchanged", msh + "PID|1\r\nOBX|1",
       msh + "PID|1\r\nOBX|1"},
      {"byte order mark", "\xef\xbb\xbf" + msh + "PID|1\r", msh + "PID|1\r"},
      {"empty lines", msh + "\rPID|1\r\r\r", msh + "PID|1\r"},
      {"empty lines of LF and CR LF", msh + "\n\nPID|1\r\n\r\nOBX|1\n\n",
       msh + "\nPID|1\r\nOBX|1\n"},  // the CR LF after MSH ends it once
      {"lines of blanks", msh + "   \rPID|1\r \t \rOBX|1\r  ", msh + "PID|1\rOBX|1\r"},
      {"batch and file headers", "FHS|^~\\&|F\rBHS|^~\\&|B\r" + msh + "PID|1\rBTS|1\rFTS|1\r",
       msh + "PID|1\r"},
      {"header after a byte order mark and empty lines", "\xef\xbb\xbf\r\nBHS|^~\\&\r\n\r\n" + msh,
       msh},
      {"only the first message of a batch", msh + "PID|1\r" + msh + "PID|2\r", msh + "PID|1\r"},
      {"a segment that only starts like MSH stays", msh + "MSHX|1\rBTSY\r", msh + "MSHX|1\rBTSY\r"},
      {"nothing but headers",
       "\xef\xbb\xbf"
       "FHS|^~\\&\rBHS|^~\\&\r",
       ""},
      {"not a message, kept for the scanner to refuse", "\x0b" + msh, "\x0b" + msh},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(firstMessage(row.text), row.message);
  }
}

// The cut starts anew at each MSH, and header, trailer and blank lines belong to no message. In
// the row of batches, BTS, the empty line and the second BHS between the two messages vanish,
// leaving msh with its PID and then msh alone. Input with nothing else gives an empty list, not a
// list of one empty text.
TEST(Er7Messages, CutsEveryMessageOfABatchOrFile) {
  const std::string msh = "MSH|^~\\&|A|B|||||ORU^R01|1|P|2.5.1\r";
  using Messages = std::vector<std::string>;
  struct Row {
    const char* what;
    std::string text;
    Messages messages;
  } rows[] = {
      {"one message", msh + "PID|1\r", {msh + "PID|1\r"}},
      {"one MSH after another",
       msh + "PID|1\r" + msh + "PID|2\n",
       {msh + "PID|1\r", msh + "PID|2\n"}},
      {"a file of batches",
       "\xef\xbb\xbf"
       "FHS|^~\\&\rBHS|^~\\&\r" +
           msh + "PID|1\rBTS|1\r\rBHS|^~\\&\r" + msh + "BTS|1\rFTS|1\r",
       {msh + "PID|1\r", msh}},
      {"text before the first MSH is a message of its own", "junk\r" + msh, {"junk\r", msh}},
      {"nothing but headers and blanks", "FHS|^~\\&\r  \rFTS|1\r", {}},
      {"the empty text", "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(er7Messages(row.text), row.messages);
  }
}

// MSH-1 is the separator itself, so the version is piece 11 when the line is split at the
// separator and the name MSH is piece 0. The separator comes from the header, as the row with #
// shows. The value is returned as written, even "../x", so a result is no proof of a known
// version. The row with a short MSH and a PID of twelve fields must give nothing, since the search
// may not run on into the next segment.
TEST(MessageVersion, IsTheFirstComponentOfMsh12) {
  struct Row {
    std::string message;
    std::string version;
  } rows[] = {
      {"MSH|^~\\&|A|B|C|D|20240101||ORU^R01|1|P|2.5.1\rPID|1", "2.5.1"},
      {"MSH|^~\\&#|A|B|C|D|20240101||ORU^R01^ORU_R01|1|P|2.7.1^USA|||AL\r", "2.7.1"},
      {"MSH#^~\\&#A#B#C#D#20240101##ORU^R01#1#P#2.4#\r", "2.4"},
      {"MSH|^~\\&|A|B|C|D|20240101||ORU^R01|1|P|../x|\r", "../x"},
      {"MSH|^~\\&|A|B|C|D|20240101||ORU^R01|1|P\rPID|1|2|3|4|5|6|7|8|9|10|11|12\r", ""},
      {"MSH|^~\\&|A|B|C|D|20240101||ORU^R01|1|P|", ""},
      {"PID|1", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    EXPECT_EQ(messageVersion(row.message), row.version);
  }
}

}  // namespace
}  // namespace hl7
