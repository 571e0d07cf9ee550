// Field lookup in ER7 text, through the one cut of a message into segments and fields, and one
// field set in place.
#include "er7_fields.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "er7_message.h"

namespace hl7xml_cli {
namespace {

struct FieldPlace {
  bool segmentFound = false;
  std::size_t lineEnd = 0;
  std::size_t begin = std::string_view::npos;  // npos: the segment has fewer fields
  std::size_t end = 0;
  int fieldsInLine = 0;  // the last field number the line holds
};

// Where field n of the first segment with that name lies in the text, fields cut at separator.
// MSH-1 is the separator after the name itself and is not placed.
FieldPlace PlaceOf(std::string_view er7, std::string_view segment, int field, char separator) {
  FieldPlace place;
  std::size_t start = 0;
  while (start < er7.size()) {
    std::size_t end = er7.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = er7.size();
    const std::string_view line = er7.substr(start, end - start);
    if (line.size() > segment.size() && line.substr(0, segment.size()) == segment &&
        line[segment.size()] == separator) {
      place.segmentFound = true;
      place.lineEnd = end;
      // bar: the separator before the field number. In MSH the first one is field 1 itself.
      int number = segment == "MSH" ? 2 : 1;
      std::size_t bar = start + segment.size();
      for (;;) {
        const std::size_t next = er7.find(separator, bar + 1);
        const std::size_t fieldEnd = next == std::string_view::npos || next > end ? end : next;
        place.fieldsInLine = number;
        if (number == field) {
          place.begin = bar + 1;
          place.end = fieldEnd;
          return place;
        }
        if (fieldEnd == end) return place;
        bar = fieldEnd;
        ++number;
      }
    }
    start = end + 1;
  }
  return place;
}

}  // namespace

std::string Er7Field(std::string_view er7, std::string_view segment, int field) {
  const Er7Message message = ParseEr7(er7);
  const Er7Segment* found = message.find(segment);
  if (found == nullptr || field < 0 || static_cast<std::size_t>(field) >= found->fields.size()) {
    return {};
  }
  return found->fields[field];
}

bool SetEr7Field(std::string& er7, std::string_view segment, int field, std::string_view value) {
  const int first = segment == "MSH" ? 2 : 1;
  if (field < first) return false;
  const char separator = ParseEr7(er7).delimiters[0];
  const FieldPlace place = PlaceOf(er7, segment, field, separator);
  if (!place.segmentFound) return false;
  if (place.begin != std::string_view::npos) {
    er7.replace(place.begin, place.end - place.begin, value);
  } else {
    // The line has fewer fields: empty ones up to this one.
    std::string added(static_cast<std::size_t>(field - place.fieldsInLine), separator);
    added += value;
    er7.insert(place.lineEnd, added);
  }
  return true;
}

int Er7Number(std::string_view er7, std::string_view segment, int field) {
  return LeadingNumber(Er7Field(er7, segment, field));
}

int LeadingNumber(const std::string& text) {
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace hl7xml_cli
