// Cuts received ER7 text into numbered fields and recognises its message type.
#include "read/er7_text.h"

#include <cstring>

#include "core/er7_format.h"
#include "core/text.h"

namespace hl7xml {
namespace {

constexpr int kMessageTypeField = 9;

// Hands the fields of one segment to handler; false when the handler ended the walk.
bool WalkSegment(std::string_view segment, Er7FieldHandler& handler) {
  Er7Tokens tokens = Er7Split(segment, kFieldDelimiter);
  Er7Tokens::iterator token = tokens.begin();
  const std::string_view name = *token;
  // MSH-1 is the field separator itself, so the first token after the name is MSH-2.
  int number = name == kHeaderSegment ? 2 : 1;
  for (++token; token != tokens.end(); ++token, ++number) {
    if (!token->empty() && !handler.Take(Er7Field{name, number, *token})) return false;
  }
  return true;
}

}  // namespace

void RemoveStartBlock(std::string& text) {
  if (!text.empty() && text.front() == kStartBlock) text.erase(0, 1);
}

void RemoveEndBlock(std::string& text) {
  const std::string::size_type last = text.rfind(kEndBlock);
  if (last != std::string::npos && last >= 1) text.erase(last, 1);
}

void StripFrame(std::string& text) {
  RemoveStartBlock(text);
  RemoveEndBlock(text);
}

void RemoveByteOrderMark(std::string& text) {
  if (text.compare(0, std::strlen(kByteOrderMark), kByteOrderMark) == 0) {
    text.erase(0, std::strlen(kByteOrderMark));
  }
}

Er7Tokens Er7Split(std::string_view text, const char* delimiters) {
  return Er7Tokens(
      text.data(), text.data() + text.size(),
      boost::char_separator<char, DelimiterTraits>(delimiters, "", boost::keep_empty_tokens));
}

bool HasComponents(std::string_view field) {
  return field.find(kComponentSeparator) != std::string_view::npos && field != kEncodingCharacters;
}

void WalkMessage(const char* message, Er7FieldHandler& handler) noexcept {
  try {
    std::string text = ArgumentText(message);
    RemoveByteOrderMark(text);
    StripFrame(text);
    for (const std::string_view segment : Er7Split(text, kSegmentEnds)) {
      // A segment without "|" (the empty one between CR and LF included) carries no fields.
      if (segment.find(kFieldSeparator) == std::string_view::npos) continue;
      if (!WalkSegment(segment, handler)) return;
    }
  } catch (...) {
    // Out of memory: the reader keeps what it has read so far.
  }
}

bool MessageType::TakeFrom(const Er7Field& field) {
  if (field.segment != kHeaderSegment || field.number != kMessageTypeField) return false;
  if (!HasComponents(field.text)) return false;
  bool typeTaken = false;
  for (const std::string_view component : Er7Split(field.text, kComponentDelimiter)) {
    if (component.empty()) continue;
    if (typeTaken) {
      event = component;
      return true;
    }
    type = component;
    typeTaken = true;
  }
  return false;
}

bool MessageType::Is(const char* expectedType, const char* expectedEvent) const {
  return type == expectedType && event == expectedEvent;
}

}  // namespace hl7xml
