// The reference implementations: memchr field walks, a string join and plain DOM parses.
#include "references.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>

namespace bench {
namespace {

// Calls visit(begin, end) for each piece of [begin, end) cut at separator, empty ones included.
template <typename Visit>
void ForEachPiece(const char* begin, const char* end, char separator, Visit visit) {
  // The piece after the last separator is visited too: "a|b|" gives "a", "b" and an empty one, and
  // an empty range gives one empty piece. With no separator ahead cut becomes end, which ends the
  // loop.
  for (;;) {
    const void* found = std::memchr(begin, separator, static_cast<std::size_t>(end - begin));
    const char* cut = found != nullptr ? static_cast<const char*>(found) : end;
    visit(begin, cut);
    if (cut == end) return;
    begin = cut + 1;
  }
}

}  // namespace

// Three nested ForEachPiece walks, so a byte is searched once per level. "PID|1^2\r" gives fields
// 2 and touched 80 + 49 + 50 = 179.
Walked MemchrWalk(std::string_view message) {
  Walked walked;
  const char* text = message.data();
  ForEachPiece(text, text + message.size(), '\r', [&](const char* segment, const char* segmentEnd) {
    // The CR that ends the last segment leaves an empty piece behind it; skipping it keeps fields
    // equal to FieldCount, which passes over empty segments too.
    if (segment == segmentEnd) return;
    ForEachPiece(segment, segmentEnd, '|', [&](const char* field, const char* fieldEnd) {
      ++walked.fields;
      ForEachPiece(field, fieldEnd, '^', [&](const char* component, const char* componentEnd) {
        // An empty component has no first byte to read. The cast keeps bytes above 0x7F from
        // counting as negative where char is signed.
        if (component != componentEnd) walked.touched += static_cast<unsigned char>(*component);
      });
    });
  });
  return walked;
}

// Eight bars lead from the segment's name to MSH-9. The view returned points into message, so it
// lasts no longer than those bytes.
std::string_view WalkToMessageType(std::string_view message) {
  constexpr int kTokensBeforeMsh9 = 8;  // the name and MSH-2 to MSH-8: MSH-1 is no token
  const char* at = message.data();
  const char* segmentEnd = static_cast<const char*>(std::memchr(at, '\r', message.size()));
  if (segmentEnd == nullptr) segmentEnd = at + message.size();
  for (int token = 0; token < kTokensBeforeMsh9; ++token) {
    const void* bar = std::memchr(at, '|', static_cast<std::size_t>(segmentEnd - at));
    if (bar == nullptr) return std::string_view();
    at = static_cast<const char*>(bar) + 1;
  }
  const void* bar = std::memchr(at, '|', static_cast<std::size_t>(segmentEnd - at));
  const char* end = bar != nullptr ? static_cast<const char*>(bar) : segmentEnd;
  return std::string_view(at, static_cast<std::size_t>(end - at));
}

std::size_t WalkAndAppend(std::string_view message, std::string_view document) {
  const Walked walked = MemchrWalk(message);
  std::string written;
  written.append(document);
  return written.size() + walked.fields + walked.touched;
}

// Segments are counted by CR, empty ones included, and fields by bars: in "PID|1|A" field 2 is "A"
// and field 0 is "PID". A segment or field past the end gives an empty string.
std::string FieldByWalk(std::string_view message, std::size_t segment, int field) {
  const char* at = message.data();
  const char* const end = at + message.size();
  for (std::size_t i = 0; i < segment && at != end; ++i) {
    const void* cr = std::memchr(at, '\r', static_cast<std::size_t>(end - at));
    at = cr != nullptr ? static_cast<const char*>(cr) + 1 : end;
  }
  const void* cr = std::memchr(at, '\r', static_cast<std::size_t>(end - at));
  const char* const segmentEnd = cr != nullptr ? static_cast<const char*>(cr) : end;
  for (int i = 0; i < field; ++i) {
    const void* bar = std::memchr(at, '|', static_cast<std::size_t>(segmentEnd - at));
    if (bar == nullptr) return std::string();
    at = static_cast<const char*>(bar) + 1;
  }
  const void* bar = std::memchr(at, '|', static_cast<std::size_t>(segmentEnd - at));
  return std::string(at, bar != nullptr ? static_cast<const char*>(bar) : segmentEnd);
}

std::size_t FieldCount(std::string_view message) {
  std::size_t fields = 0;
  std::size_t start = 0;
  while (start < message.size()) {
    std::size_t end = message.find('\r', start);
    if (end == std::string_view::npos) end = message.size();
    if (end > start) {
      const std::string_view segment = message.substr(start, end - start);
      fields += 1 + static_cast<std::size_t>(std::count(segment.begin(), segment.end(), '|'));
    }
    start = end + 1;
  }
  return fields;
}

// A delimiter stays at the end of its piece, so the pieces joined give text back: "a|b" cut at "|"
// gives "a|" and "b". Empty text gives no pieces.
std::vector<std::string> CutPieces(std::string_view text, std::string_view delimiters) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t cut = text.find_first_of(delimiters, start);
    cut = cut == std::string_view::npos ? text.size() : cut + 1;
    pieces.emplace_back(text.substr(start, cut - start));
    start = cut;
  }
  return pieces;
}

char* JoinPieces(const std::vector<std::string>& pieces) {
  std::string joined;
  for (const std::string& piece : pieces) joined += piece;
  char* block = static_cast<char*>(std::malloc(joined.size() + 1));
  // One byte more than the size takes the terminating NUL along. A failed malloc is returned as
  // null.
  if (block != nullptr) std::memcpy(block, joined.c_str(), joined.size() + 1);
  return block;
}

bool TinyXmlParse(const char* text) {
  TiXmlDocument document;
  // No length is passed, so text must end in a NUL.
  document.Parse(text, nullptr, TIXML_ENCODING_UNKNOWN);
  return document.FirstChildElement() != nullptr;
}

bool PugixmlParse(std::string_view text) {
  pugi::xml_document document;
  // load_buffer parses a copy of its own, so text stays as it was and needs no NUL.
  return document.load_buffer(text.data(), text.size()) && document.document_element();
}

}  // namespace bench
