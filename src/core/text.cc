// Text rules shared by builders and readers.
#include "core/text.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/platform.h"

namespace hl7xml {

// The digits of "%d", without the format parser.
std::string Decimal(int value) {
  char digits[16];
  // to_chars writes no NUL, so end.ptr alone marks the length; the longest value, "-2147483648",
  // takes 11 of the 16 bytes.
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, end.ptr);
}

std::string LocalTimestamp() {
  const LocalTime now = CurrentLocalTime();
  char text[64];
  std::snprintf(text, sizeof text, "%4d%02d%02d%02d%02d%02d", now.year, now.month, now.day,
                now.hour, now.minute, now.second);
  return text;
}

int DecimalValue(const char* text) {
  // isspace and isdigit are undefined for negative values, which a plain char from 0x80 up may be.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (std::isspace(*p)) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  long long magnitude = 0;
  // Widened before the negation because -INT_MIN does not fit an int: the limit is 2147483648
  // after a minus sign and 2147483647 otherwise.
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  for (; std::isdigit(*p); ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    // Tested after each digit, so magnitude stays far inside the long long range however many
    // digits follow.
    if (magnitude >= limit) {
      magnitude = limit;
      break;
    }
  }
  return static_cast<int>(negative ? -magnitude : magnitude);
}

int DateValue(const std::string& text) {
  constexpr std::size_t kDateDigits = 8;
  std::size_t digits = text.find_first_not_of(" \t\n\v\f\r");
  if (digits != std::string::npos && (text[digits] == '-' || text[digits] == '+')) ++digits;
  // " +19750412083000" has its first digit at index 2, so substr(0, 10) keeps " +19750412". For
  // blank text npos is passed on as it is, since npos + 8 would wrap to 7.
  return DecimalValue(text.substr(0, digits == std::string::npos ? digits : digits + kDateDigits));
}

std::string BoundedText(const char* field, std::size_t width) {
  return std::string(BoundedView(field, width));
}

std::string_view BoundedView(const char* field, std::size_t width) {
  const void* nul = std::memchr(field, '\0', width);
  return std::string_view(field, nul ? static_cast<const char*>(nul) - field : width);
}

bool SplitFieldName(std::string_view name, std::string_view& segment, int& field) {
  std::size_t dot = 0;  // names are short: a loop beats a call of memchr
  while (dot < name.size() && name[dot] != '.') ++dot;
  if (dot == name.size()) dot = std::string_view::npos;
  const std::size_t digits = name.size() - dot - 1;
  // The order matters: without a dot the count in digits means nothing, and digits == 0 must be
  // ruled out before name[dot + 1] is read. At most nine digits keep number within an int.
  if (dot == std::string_view::npos || digits == 0 || digits > 9 || name[dot + 1] == '0') {
    return false;
  }
  int number = 0;
  for (std::size_t i = dot + 1; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    number = number * 10 + (name[i] - '0');
  }
  // The outputs are set only after the last check, so a false return leaves both untouched.
  segment = name.substr(0, dot);
  field = number;
  return true;
}

bool SplitFieldName(const std::string& name, std::string& segment, int& field) {
  std::string_view segmentView;
  if (!SplitFieldName(std::string_view(name), segmentView, field)) return false;
  segment.assign(segmentView);
  return true;
}

std::string HexEscape(unsigned char byte) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\X%02X\\", byte);
  return escape;
}

std::string XmlCarriable(std::string_view text) {
  std::string carried;
  carried.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsXmlCarriable(byte)) {
      carried += c;
    } else {
      carried += HexEscape(byte);
    }
  }
  return carried;
}

void StoreBoundedText(char* field, std::size_t width, std::string_view text) {
  // With a width of 0, width - 1 would wrap around and no longer bound the copy.
  if (width == 0) return;
  const std::size_t length = text.size() < width - 1 ? text.size() : width - 1;
  if (length != 0) std::memcpy(field, text.data(), length);  // an empty view may hold no pointer
  field[length] = '\0';
}

}  // namespace hl7xml
