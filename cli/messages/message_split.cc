// Cutting input into messages: by frame, or by MSH segment for unframed ER7.
#include "messages/message_split.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "hl7_convert.h"
#include "io/files.h"
#include "mllp/frame.h"

namespace hl7xml_cli {
namespace {

// Where the next c at or after start stands (the text's size when none), found with memchr:
// find_first_of looks its set up once per byte.
std::size_t NextOf(const std::string& text, char c, std::size_t start) {
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result): a search, nothing is copied
  const void* found = std::memchr(text.data() + start, c, text.size() - start);
  return found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data())
                          : text.size();
}

// The message with every segment ended by CR; the next CR and LF are each looked up once.
std::string EndedByCarriageReturns(const std::string& message) {
  std::string segments;
  segments.reserve(message.size() + 1);
  std::size_t carriageReturn = NextOf(message, '\r', 0);
  std::size_t lineFeed = NextOf(message, '\n', 0);
  for (std::size_t start = 0; start < message.size();) {
    if (carriageReturn < start) carriageReturn = NextOf(message, '\r', start);
    if (lineFeed < start) lineFeed = NextOf(message, '\n', start);
    const std::size_t end = std::min(carriageReturn, lineFeed);
    if (end > start) segments.append(message, start, end - start).push_back('\r');
    start = end + 1;
  }
  return segments;
}

// A message of the library's cut with every segment ended by CR, as a peer expects it. The cut
// leaves no empty line: a message of CR ends alone stays as it is.
std::string PeerSegments(std::string&& message) {
  const bool onlyCarriageReturns =
      !message.empty() && message.back() == '\r' && message.find('\n') == std::string::npos;
  return onlyCarriageReturns ? std::move(message) : EndedByCarriageReturns(message);
}

// whole, when given, is the string that text views: unframed ER7 that is all of it is cut
// without a copy first.
bool CutMessages(std::string_view text, const std::string* whole,
                 const std::function<void(std::string&&)>& take) {
  text = WithoutByteOrderMark(text);
  if (HasFrame(text)) {
    FrameReader reader(kMaxInputBytes);
    for (FrameEvent& event : reader.feed(text)) {
      if (event.kind == FrameEvent::kFrame) take(std::string(WithoutByteOrderMark(event.message)));
    }
    return true;
  }
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return true;
  if (text[first] == '<') {
    take(std::string(text.substr(first)));
    return true;
  }
  const auto takeEach = [&take](std::string&& message) { take(PeerSegments(std::move(message))); };
  if (whole != nullptr && first == 0 && text.size() == whole->size()) {
    return hl7::forEachEr7Message(*whole, takeEach);
  }
  return hl7::forEachEr7Message(std::string(text.substr(first)), takeEach);
}

// The end of the longest start of text that the whole text's cut cuts as a text of its own:
// the last line after scanned that opens a header "MSH" + separator, while every line opening
// with "MSH" does so (any other could leave the message before it open, or end it). 0 when there
// is none yet. scanned: where the lines are still to be looked at, moved on; npos once a line
// opens otherwise, after which no cut is safe.
std::size_t SafeCutEnd(const std::string& text, char separator, std::size_t& scanned) {
  constexpr std::string_view kLabel = "MSH";
  std::size_t end = 0;
  for (std::size_t at = text.find(kLabel, scanned); at != std::string::npos;
       at = text.find(kLabel, at + 1)) {
    if (at == 0 || (text[at - 1] != '\r' && text[at - 1] != '\n')) continue;
    if (at + kLabel.size() >= text.size()) {  // its separator is still to come
      scanned = at;
      return end;
    }
    if (text[at + kLabel.size()] != separator) {
      scanned = std::string::npos;
      return 0;
    }
    end = at;
  }
  scanned = text.size() < kLabel.size() ? 0 : text.size() - kLabel.size();
  return end;
}

// A separator that a header can open with: none of the line ends, letters or digits.
bool IsHeaderSeparator(char c) {
  return c != '\r' && c != '\n' && std::isalnum(static_cast<unsigned char>(c)) == 0;
}

}  // namespace

namespace {

// Framed text as it comes: cut before each start block that follows an end block, where the
// frames before it are complete (a start block begins a new frame, whatever came before).
bool ForEachFrameAsRead(const std::function<bool(std::string&)>& readMore,
                        const std::function<void(std::string&&)>& take, std::string& text,
                        bool more) {
  std::string rest;
  while (more) {
    more = readMore(text);
    const std::size_t start = text.rfind(kStartBlock);
    if (start == std::string::npos || start == 0 ||
        text.rfind(kEndBlock, start) == std::string::npos) {
      continue;
    }
    rest.assign(text, start, std::string::npos);
    text.resize(start);
    if (!ForEachMessage(text, take)) return false;
    text.assign(rest);
  }
  return ForEachMessage(text, take);
}

}  // namespace

bool ForEachMessageAsRead(const std::function<bool(std::string&)>& readMore,
                          const std::function<void(std::string&&)>& take) {
  constexpr std::size_t kOpening = 4;  // "MSH" and its field separator
  std::string text;
  bool more = true;
  while (more && text.size() < kOpening) more = readMore(text);
  const bool byHeaders =
      text.size() >= kOpening && text.compare(0, 3, "MSH") == 0 && IsHeaderSeparator(text[3]);
  if (!byHeaders && HasFrame(WithoutByteOrderMark(text))) {
    return ForEachFrameAsRead(readMore, take, text, more);
  }
  if (!byHeaders) {
    while (more) more = readMore(text);
    return ForEachMessage(text, take);
  }
  const char separator = text[3];
  std::size_t scanned = 0;
  std::string rest;
  while (more) {
    more = readMore(text);
    const std::size_t end = scanned == std::string::npos ? 0 : SafeCutEnd(text, separator, scanned);
    if (end == 0) continue;
    // text keeps its room for the next pieces: only the start of a message is moved aside.
    rest.assign(text, end, std::string::npos);
    text.resize(end);
    if (!ForEachMessage(text, take)) return false;
    text.assign(rest);
    scanned -= end;
  }
  return ForEachMessage(text, take);
}

bool ForEachMessage(std::string_view text, const std::function<void(std::string&&)>& take) {
  return CutMessages(text, nullptr, take);
}

bool ForEachMessage(const std::string& text, const std::function<void(std::string&&)>& take) {
  return CutMessages(text, &text, take);
}

std::vector<std::string> SplitMessages(std::string_view text) {
  std::vector<std::string> messages;
  const bool cut = ForEachMessage(
      text, [&messages](std::string&& message) { messages.push_back(std::move(message)); });
  if (!cut) messages.clear();  // out of memory, as the library's cut gives
  return messages;
}

}  // namespace hl7xml_cli
