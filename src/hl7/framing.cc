// Cutting the first message out of an ER7 text, and reading the version it names.
#include "hl7/framing.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <utility>

#include "core/er7_cut.h"
#include "core/er7_format.h"

namespace hl7 {

namespace {

constexpr std::size_t kLabelLength = 3;
constexpr int kVersionField = 12;

// One line of the text: its characters [begin, end) and where the next line starts, after a CR,
// an LF or a CR LF.
struct Line {
  std::size_t begin;
  std::size_t end;
  std::size_t next;
};

// Finds the lines of one text from its start on, at positions that only grow: the next CR and
// the next LF are each looked up with memchr once, when passed (find_first_of looks the set up
// once per byte).
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}

  Line at(std::size_t begin) {
    const std::size_t end = std::min(nextOf(hl7xml::kCarriageReturn, begin, carriageReturn_),
                                     nextOf(hl7xml::kLineFeed, begin, lineFeed_));
    std::size_t next = end;
    if (next < text_.size()) {
      next += text_.compare(next, 2, "\r\n") == 0 ? 2 : 1;
    }
    return {begin, end, next};
  }

 private:
  // The first c at or after begin, or the text's size; found is the last answer.
  std::size_t nextOf(char c, std::size_t begin, std::size_t& found) const {
    if (found != kUnknown && found >= begin) return found;
    const void* at = std::memchr(text_.data() + begin, c, text_.size() - begin);
    found = at != nullptr ? static_cast<std::size_t>(static_cast<const char*>(at) - text_.data())
                          : text_.size();
    return found;
  }

  static constexpr std::size_t kUnknown = std::string::npos;
  std::string_view text_;
  std::size_t carriageReturn_ = kUnknown;
  std::size_t lineFeed_ = kUnknown;
};

bool isBlankLine(std::string_view text, const Line& line) {
  for (std::size_t i = line.begin; i < line.end; ++i) {
    if (text[i] != ' ' && text[i] != '\t') return false;
  }
  return true;
}

// The line is a segment labelled label: the label alone, or followed by a field separator (any
// character but a letter or digit when separator is NUL).
bool isSegment(std::string_view text, const Line& line, const char* label, char separator) {
  // Told for every line by up to four labels: three compares, not a call.
  if (line.end - line.begin < kLabelLength || text[line.begin] != label[0] ||
      text[line.begin + 1] != label[1] || text[line.begin + 2] != label[2]) {
    return false;
  }
  if (line.end == line.begin + kLabelLength) return true;
  const char next = text[line.begin + kLabelLength];
  return separator != '\0' ? next == separator
                           : std::isalnum(static_cast<unsigned char>(next)) == 0;
}

// Where the first message starts: after a byte order mark, and after the empty lines, FHS and
// BHS segments in front of it.
std::size_t messageStart(std::string_view text, Lines& lines) {
  const std::size_t markLength = std::strlen(hl7xml::kByteOrderMark);
  std::size_t position = text.compare(0, markLength, hl7xml::kByteOrderMark) == 0 ? markLength : 0;
  while (position < text.size()) {
    const Line line = lines.at(position);
    if (!isBlankLine(text, line) && !isSegment(text, line, "FHS", '\0') &&
        !isSegment(text, line, "BHS", '\0')) {
      break;
    }
    position = line.next;
  }
  return position;
}

// A frame's end block, a next message's header or a batch or file trailer.
bool endsMessage(std::string_view text, const Line& line, char separator) {
  return (line.end > line.begin && text[line.begin] == hl7xml::kEndBlock) ||
         isSegment(text, line, "MSH", separator) || isSegment(text, line, "BTS", separator) ||
         isSegment(text, line, "FTS", separator);
}

// Batch and file header and trailer segments, which stand between messages.
bool isBatchSegment(std::string_view text, const Line& line) {
  return isSegment(text, line, "FHS", '\0') || isSegment(text, line, "BHS", '\0') ||
         isSegment(text, line, "BTS", '\0') || isSegment(text, line, "FTS", '\0');
}

// The message whose header line starts at position, up to the next MSH, BTS or FTS segment
// (where next is left), empty lines dropped. An MSH header's field separator must follow those
// labels; after a line that is no MSH, any separator does.
std::string messageAt(std::string_view text, Lines& lines, std::size_t position,
                      std::size_t& next) {
  const Line header = lines.at(position);
  const bool isHeader = isSegment(text, header, "MSH", '\0');
  const char separator = !isHeader ? '\0'
                         : header.end - header.begin > kLabelLength
                             ? text[header.begin + kLabelLength]
                             : hl7xml::kFieldSeparator;
  // Lines that follow each other are appended as one run: most messages are a single run.
  std::string message;
  std::size_t run = position;
  for (position = header.next; position < text.size();) {
    const Line line = lines.at(position);
    if (endsMessage(text, line, separator)) break;
    if (isBlankLine(text, line)) {
      message.append(text, run, line.begin - run);
      run = line.next;
    }
    position = line.next;
  }
  message.append(text, run, position - run);
  next = position;
  return message;
}

}  // namespace

std::string firstMessage(const std::string& text) {
  Lines lines(text);
  const std::size_t position = messageStart(text, lines);
  if (position >= text.size()) return std::string();
  std::size_t next = 0;
  return messageAt(text, lines, position, next);
}

std::vector<std::string> er7Messages(const std::string& text) {
  std::vector<std::string> messages;
  const bool cut = forEachEr7Message(
      text, [&messages](std::string&& message) { messages.push_back(std::move(message)); });
  if (!cut) messages.clear();  // out of memory
  return messages;
}

bool nextEr7Message(std::string_view text, std::size_t& position, std::string& message) {
  Lines lines(text);
  if (position == 0) position = messageStart(text, lines);
  while (position < text.size()) {
    const Line line = lines.at(position);
    if (!isBlankLine(text, line) && !isBatchSegment(text, line)) {
      message = messageAt(text, lines, position, position);
      return true;
    }
    position = line.next;
  }
  return false;
}

bool forEachEr7Message(const std::string& text, const std::function<void(std::string&&)>& take) {
  try {
    std::string message;
    for (std::size_t position = 0; nextEr7Message(text, position, message);) {
      take(std::move(message));
    }
    return true;
  } catch (...) {
    return false;
  }
}

std::string messageVersion(const std::string& message) {
  if (message.size() <= kLabelLength + 1 || message.compare(0, kLabelLength, "MSH") != 0) {
    return std::string();
  }
  const char fieldSeparator = message[kLabelLength];
  const char componentSeparator = message[kLabelLength + 1];
  std::string version;
  hl7xml::ForEachLine(message, [&](const char* begin, const char* end) {
    hl7xml::ForEachField(begin, end, fieldSeparator,
                         [&](int number, const char* from, const char* to) {
                           if (number != kVersionField) return true;
                           version.assign(from, hl7xml::FindByte(from, to, componentSeparator));
                           return false;
                         });
    return false;  // the header's line only
  });
  return version;
}

}  // namespace hl7
