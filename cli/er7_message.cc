// Cutting ER7 text into segments, fields, repetitions, components and subcomponents.
#include "er7_message.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace hl7xml_cli {
namespace {

// MSH-1 and MSH-2 of a text that starts with MSH, when they are five distinct characters.
std::string DeclaredDelimiters(std::string_view er7) {
  // Eight characters are "MSH", the field separator and the four of MSH-2. Text that is shorter,
  // or has anything before MSH, gives "" and ParseEr7 keeps its default delimiters.
  if (er7.size() < 8 || er7.substr(0, 3) != "MSH") return {};
  const std::string declared(er7.substr(3, 5));
  // The set drops repeats, so |^~\& leaves five characters but |^^\& only four. With a repeat, two
  // levels of cutting would share one character.
  const std::set<char> distinct(declared.begin(), declared.end());
  const bool printable = std::all_of(declared.begin(), declared.end(), [](char c) {
    // The cast is needed because isgraph is undefined for negative char values. Blanks and control
    // bytes fail here, so an MSH-2 cut short by a CR is refused.
    return std::isgraph(static_cast<unsigned char>(c)) != 0;
  });
  return distinct.size() == 5 && printable ? declared : std::string();
}

// The end of the line that begins at start: its CR or LF, or the end of the text. (A plain
// loop: find_first_of asks memchr once per character.)
std::size_t LineEnd(std::string_view text, std::size_t start) {
  while (start < text.size() && text[start] != '\r' && text[start] != '\n') ++start;
  return start;
}

Er7Segment SegmentOf(std::string_view line, char fieldSeparator) {
  Er7Segment segment;
  // Sized once: every message listen answers is cut.
  segment.fields.reserve(
      static_cast<std::size_t>(std::count(line.begin(), line.end(), fieldSeparator)) + 2);
  for (std::string_view field : Cut(line, fieldSeparator)) segment.fields.emplace_back(field);
  segment.name = segment.fields.front();
  if (segment.name == "MSH") {
    segment.fields.insert(segment.fields.begin() + 1, std::string(1, fieldSeparator));
  }
  return segment;
}

// Reads a decimal number of one to four digits at text[position]; 0 when there is none.
int Number(std::string_view text, std::size_t& position) {
  int value = 0;
  std::size_t digits = 0;
  // Four digits keep the value at 9999 or less, so int cannot overflow. A fifth digit stays
  // unread, and ParseEr7Path then refuses the text because it finds a digit where a bracket, a dot
  // or the end belongs.
  while (position < text.size() && digits < 4 &&
         std::isdigit(static_cast<unsigned char>(text[position]))) {
    value = value * 10 + (text[position++] - '0');
    ++digits;
  }
  return value;
}

// An optional "[n]" at text[position]: n, 0 when absent, -1 when malformed.
int Bracketed(std::string_view text, std::size_t& position) {
  if (position >= text.size() || text[position] != '[') return 0;
  ++position;
  const int value = Number(text, position);
  // "[]" and "[0]" both read as 0 and are malformed, since 0 is kept for an absent bracket.
  if (value == 0 || position >= text.size() || text[position] != ']') return -1;
  ++position;
  return value;
}

// The n-th (1-based) part of text cut at separator, or "".
std::string_view Part(std::string_view text, char separator, int n) {
  const std::vector<std::string_view> parts = Cut(text, separator);
  return n >= 1 && static_cast<std::size_t>(n) <= parts.size() ? parts[n - 1] : std::string_view();
}

}  // namespace

// The parts are views into text, valid only while its characters live. Empty parts are kept:
// "a||b" gives three and "a|" gives two.
std::vector<std::string_view> Cut(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  if (text.empty()) return parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

const Er7Segment* Er7Message::find(std::string_view name, int occurrence) const {
  for (const Er7Segment& segment : segments) {
    // ParseEr7 numbers occurrences from 1, so the 0 that an Er7Path uses for every segment matches
    // nothing here.
    if (segment.name == name && segment.occurrence == occurrence) return &segment;
  }
  return nullptr;
}

int Er7Message::count(std::string_view name) const {
  const auto found = counts.find(name);
  return found != counts.end() ? found->second : 0;
}

Er7Message ParseEr7(std::string_view er7) {
  Er7Message message;
  const std::string declared = DeclaredDelimiters(er7);
  if (!declared.empty()) message.delimiters = declared;
  std::size_t start = 0;
  while (start < er7.size()) {
    const std::size_t end = LineEnd(er7, start);
    const std::string_view line = er7.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    Er7Segment segment = SegmentOf(line, message.delimiters[0]);
    segment.occurrence = ++message.counts[segment.name];
    message.segments.push_back(std::move(segment));
  }
  return message;
}

std::optional<Er7Path> ParseEr7Path(std::string_view text) {
  Er7Path path;
  const std::size_t dash = text.find('-');
  const std::size_t bracket = text.find('[');
  // npos is the largest value, so min picks whichever sign comes first and is npos only when both
  // are missing. In "OBX[2]-5" the bracket at 3 ends the name, not the dash at 6.
  const std::size_t nameEnd = std::min(dash, bracket);
  if (nameEnd == 0 || nameEnd == std::string_view::npos) return std::nullopt;
  path.segment = std::string(text.substr(0, nameEnd));
  std::size_t position = nameEnd;
  path.occurrence = Bracketed(text, position);
  if (path.occurrence < 0 || position >= text.size() || text[position++] != '-') {
    return std::nullopt;
  }
  path.field = Number(text, position);
  path.repetition = Bracketed(text, position);
  if (path.field == 0 || path.repetition < 0) return std::nullopt;
  // The component is read before the subcomponent, and the loop stops at the end of the text, so
  // "PID-5.1" leaves subcomponent at 0. A dot without a number from 1 up is refused.
  for (int* part : {&path.component, &path.subcomponent}) {
    if (position == text.size()) break;
    if (text[position++] != '.') return std::nullopt;
    *part = Number(text, position);
    if (*part == 0) return std::nullopt;
  }
  if (position != text.size()) return std::nullopt;
  return path;
}

std::string ValueAt(const Er7Message& message, const Er7Segment& segment, const Er7Path& path) {
  if (path.field < 0 || static_cast<std::size_t>(path.field) >= segment.fields.size()) return {};
  const std::string_view field = segment.fields[path.field];
  // MSH-1 and MSH-2 hold the delimiters themselves, so cutting them would break them apart.
  if (segment.name == "MSH" && path.field <= 2) {
    return path.repetition <= 1 && path.component <= 1 ? std::string(field) : std::string();
  }
  // Each step cuts the result of the one before. With the standard delimiters, repetition 0,
  // component 2 and subcomponent 2 of "A^B&C~D" give "A^B&C", then "B&C", then "C".
  std::string_view value = Part(field, message.repetitionSeparator(), std::max(path.repetition, 1));
  if (path.component > 0) value = Part(value, message.componentSeparator(), path.component);
  if (path.subcomponent > 0) value = Part(value, message.subcomponentSeparator(), path.subcomponent);
  return std::string(value);
}

}  // namespace hl7xml_cli
