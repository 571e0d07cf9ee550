// The one cutter of ER7 text: lines at CR and LF, a segment line into fields numbered as in HL7.
// The readers cut with the fixed "|", the message model with the separator its MSH-1 declares.
#ifndef HL7XML_CORE_ER7_CUT_H_
#define HL7XML_CORE_ER7_CUT_H_

#include <cstring>
#include <string_view>

namespace hl7xml {

// The first c in [from, to), or to.
inline const char* FindByte(const char* from, const char* to, char c) {
  if (from == to) return to;  // the empty text may have no address
  const void* found = std::memchr(from, c, static_cast<std::size_t>(to - from));
  return found != nullptr ? static_cast<const char*>(found) : to;
}

// Calls line(begin, end) for every line of text cut at each CR and each LF, empty lines
// included (CR LF gives one between its two). The next CR and the next LF are each looked up
// once they are passed, so a text of CR lines is searched for LF once. False from line ends the
// cut, and the result is false.
template <typename Line>
bool ForEachLine(std::string_view text, Line&& line) {
  const char* at = text.data();
  const char* const end = at + text.size();
  const char* carriageReturn = FindByte(at, end, '\r');
  const char* lineFeed = FindByte(at, end, '\n');
  while (true) {
    if (carriageReturn < at) carriageReturn = FindByte(at, end, '\r');
    if (lineFeed < at) lineFeed = FindByte(at, end, '\n');
    const char* const cut = carriageReturn < lineFeed ? carriageReturn : lineFeed;
    if (!line(at, cut)) return false;
    if (cut == end) return true;
    at = cut + 1;
  }
}

// Calls field(number, begin, end) for the segment line [begin, end) cut at separator: the name
// as number 0, then every field numbered as in HL7. In a segment named MSH the separator after
// the name is MSH-1 itself, no piece of the line, so the first field after it is MSH-2. False
// from field ends the cut, and the result is false.
// Fields are a few bytes long: each is looked through byte by byte, which costs less than a call
// to memchr would.
template <typename Field>
bool ForEachField(const char* begin, const char* end, char separator, Field&& field) {
  const auto next = [end, separator](const char* from) {
    while (from != end && *from != separator) ++from;
    return from;
  };
  const char* cut = next(begin);
  if (!field(0, begin, cut)) return false;
  int number = cut - begin == 3 && std::memcmp(begin, "MSH", 3) == 0 ? 2 : 1;
  while (cut != end) {
    const char* const from = cut + 1;
    cut = next(from);
    if (!field(number++, from, cut)) return false;
  }
  return true;
}

}  // namespace hl7xml

#endif  // HL7XML_CORE_ER7_CUT_H_
