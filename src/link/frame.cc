// MLLP framing: adding and removing the frame, and reading frames from a stream of pieces.
#include <algorithm>
#include <new>

#include "core/er7_format.h"
#include "core/mllp_frame.h"
#include "hl7_link.h"

namespace hl7::link {
namespace {

using hl7xml::kCarriageReturn;
static_assert(kStartBlock == hl7xml::kStartBlock && kEndBlock == hl7xml::kEndBlock,
              "the public frame bytes are the library's");

std::size_t FirstNonSpace(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() &&
         (text[i] == ' ' || text[i] == '\r' || text[i] == '\n' || text[i] == '\t')) {
    ++i;
  }
  return i;
}

// Where the next start or end block lies from `from` on; the size when none does. By memchr: a
// frame's bytes are searched, not walked.
std::size_t NextBlock(std::string_view bytes, std::size_t from) {
  const std::string_view before =
      bytes.substr(0, std::min(bytes.find(kEndBlock, from), bytes.size()));
  return std::min(before.find(kStartBlock, from), before.size());
}

}  // namespace

std::string_view WithoutByteOrderMark(std::string_view text) {
  return hl7xml::WithoutByteOrderMark(text);
}

bool HasFrame(std::string_view text) {
  const std::size_t first = FirstNonSpace(text);
  return first < text.size() && text[first] == kStartBlock;
}

std::string Framed(std::string_view message) {
  if (HasFrame(message)) return std::string(message);
  std::string framed = hl7::framed(message);
  // hl7::framed's empty text is out of memory: sent, it would be waited on to the timeout.
  if (framed.empty()) throw std::bad_alloc();
  return framed;
}

// The white space a sender may put before its start block aside, the frame is dropped by the
// rule the readers and the message model use (a frame from FrameReader has none left).
std::string_view UnframedView(std::string_view message) {
  return HasFrame(message) ? hl7::withoutFrame(message.substr(FirstNonSpace(message))) : message;
}

std::string Unframed(std::string_view message) { return std::string(UnframedView(message)); }

std::string Legible(std::string_view bytes, std::string_view indent) {
  std::string text(indent);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == kStartBlock) {
      text += "<VB>";
    } else if (c == kEndBlock) {
      text += "<EB>";
    } else if (c == kCarriageReturn || c == '\n') {
      const bool last = i + 1 == bytes.size();
      text += last ? "<CR>" : "\n" + std::string(indent);
    } else {
      text += c;
    }
  }
  return text + "\n";
}

void FrameReader::reportDropped(std::vector<FrameEvent>& events) {
  if (dropped_ == 0) return;
  events.push_back({FrameEvent::kDropped, {}, dropped_});
  dropped_ = 0;
}

std::vector<FrameEvent> FrameReader::feed(std::string_view bytes) {
  std::vector<FrameEvent> events;
  for (std::size_t i = 0; i < bytes.size() && !overflowed_; ++i) {
    const char c = bytes[i];
    if (afterEnd_) {
      afterEnd_ = false;
      if (c == kCarriageReturn) continue;
    }
    if (c == kStartBlock) {
      dropped_ += frame_.size();  // an unfinished frame is replaced by the new one
      reportDropped(events);
      frame_.clear();
      inFrame_ = true;
    } else if (!inFrame_) {
      ++dropped_;
    } else if (c == kEndBlock) {
      events.push_back({FrameEvent::kFrame, std::move(frame_), 0});
      frame_.clear();
      inFrame_ = false;
      afterEnd_ = true;
    } else if (frame_.size() >= maxFrame_) {
      overflowed_ = true;
      frame_.clear();
      events.push_back({FrameEvent::kOversize, {}, maxFrame_});
    } else {
      // The bytes up to the next block character, or up to the limit, go in at once.
      const std::size_t end = NextBlock(bytes, i + 1);
      const std::size_t take = std::min(end - i, maxFrame_ - frame_.size());
      frame_.append(bytes.data() + i, take);
      i += take - 1;
    }
  }
  reportDropped(events);
  return events;
}

}  // namespace hl7::link
