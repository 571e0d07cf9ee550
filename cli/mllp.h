// The MLLP frame (0x0B, message, 0x1C 0x0D) and an incremental reader of framed byte streams.
#ifndef HL7XML_CLI_MLLP_H_
#define HL7XML_CLI_MLLP_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/er7_format.h"

namespace hl7xml_cli {

using hl7xml::kCarriageReturn;
using hl7xml::kEndBlock;
using hl7xml::kStartBlock;
constexpr std::size_t kDefaultMaxFrame = 1024 * 1024;

// The message with the frame around it; a message that already has one is returned as it is.
std::string Framed(std::string_view message);
// The message without its frame (start block, end block and the CR after it), if it has one.
std::string Unframed(std::string_view message);
// The bytes for a reader: the frame's control bytes as <VB> <EB>, each segment on its own
// line after the indent.
std::string Legible(std::string_view bytes, std::string_view indent);
// The text without the UTF-8 byte order mark that a file or a sender may put before a message
// (before the frame or inside it); it is no part of the message.
std::string_view WithoutByteOrderMark(std::string_view text);
// True when the text begins with a start block, leading white space aside.
bool HasFrame(std::string_view text);

// What the reader found in the bytes it was given.
struct FrameEvent {
  enum Kind { kFrame, kDropped, kOversize } kind;
  std::string message;    // kFrame: the message without its frame
  std::size_t byteCount;  // kDropped: bytes outside a frame; kOversize: the limit exceeded
};

// Splits a byte stream into frames; a frame may arrive in pieces and several in one piece.
// Bytes outside a frame are dropped and reported; a start block inside a frame drops the frame
// so far. A frame longer than maxFrame bytes is reported once, after which the reader takes no
// more bytes (the connection is to be closed).
class FrameReader {
 public:
  explicit FrameReader(std::size_t maxFrame = kDefaultMaxFrame) : maxFrame_(maxFrame) {}

  std::vector<FrameEvent> feed(std::string_view bytes);
  bool overflowed() const { return overflowed_; }
  bool insideFrame() const { return inFrame_; }  // a frame has begun and not ended
  std::size_t maxFrame() const { return maxFrame_; }

 private:
  void reportDropped(std::vector<FrameEvent>& events);

  std::size_t maxFrame_;
  std::string frame_;
  bool inFrame_ = false;
  bool afterEnd_ = false;  // the CR that follows an end block is part of the frame
  bool overflowed_ = false;
  std::size_t dropped_ = 0;
};

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_MLLP_H_
