// Format checks by hand-written scanners: a value is read once, left to right.
#include "hl7/field_formats.h"

namespace hl7 {

namespace {

// Checks a field value against the format of its HL7 data type and yields a phrase for what is
// wrong, or null. formatOf maps the type name to a Format, formatProblem runs the scanner for it,
// and formatExpectation gives the pattern to show. The date, time and zone scanners share a
// position that each moves past what it read, so they must run in that order and the last step
// must find the end of the value.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// count digits at position, as a number; false when there are fewer.
bool digits(std::string_view text, std::size_t& position, int count, int& number) {
  number = 0;
  for (int i = 0; i < count; ++i) {
    if (position >= text.size() || !isDigit(text[position])) return false;
    number = number * 10 + (text[position++] - '0');
  }
  return true;
}

// One digit on either side of the point is enough, so "5." and ".5" pass, while "+", "." and an
// empty value fail.
bool isNumber(std::string_view value) {
  std::size_t i = 0;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) ++i;
  bool digit = false;
  bool point = false;
  for (; i < value.size(); ++i) {
    if (isDigit(value[i])) {
      digit = true;
    } else if (value[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

// The value is never converted, so its length cannot overflow anything.
bool isWholeNumber(std::string_view value) {
  if (value.empty()) return false;
  for (const char c : value) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// month must be 1 to 12, since it indexes the table; date checks it first. February has 28 days in
// 1900 and 29 in 2000.
int daysIn(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// YYYY[MM[DD]] from position; false at a bad or impossible date.
bool date(std::string_view text, std::size_t& position) {
  int year = 0;
  int month = 0;
  int day = 0;
  if (!digits(text, position, 4, year)) return false;
  // A non-digit ends the date without an error and is left to the caller: "2024+0100" stops at 4,
  // where zone reads on but isDate refuses. A digit demands a full pair, so "20241" fails.
  if (position == text.size() || !isDigit(text[position])) return true;
  if (!digits(text, position, 2, month) || month < 1 || month > 12) return false;
  if (position == text.size() || !isDigit(text[position])) return true;
  return digits(text, position, 2, day) && day >= 1 && day <= daysIn(year, month);
}

// +/-ZZZZ at the end, or nothing.
bool zone(std::string_view text, std::size_t& position) {
  if (position == text.size()) return true;
  if (text[position] != '+' && text[position] != '-') return false;
  ++position;
  int hours = 0;
  int minutes = 0;
  // Both pairs are required: "+0100" passes, "+01" does not.
  return digits(text, position, 2, hours) && hours <= 14 && digits(text, position, 2, minutes) &&
         minutes <= 59 && position == text.size();
}

// HH[MM[SS[.S[S[S[S]]]]]] from position.
bool time(std::string_view text, std::size_t& position) {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  if (!digits(text, position, 2, hours) || hours > 23) return false;
  if (position == text.size() || !isDigit(text[position])) return true;
  if (!digits(text, position, 2, minutes) || minutes > 59) return false;
  if (position == text.size() || !isDigit(text[position])) return true;
  if (!digits(text, position, 2, seconds) || seconds > 59) return false;
  if (position < text.size() && text[position] == '.') {
    ++position;
    std::size_t fraction = 0;
    // A fifth digit stays unread and zone then refuses it, so "120000.12345" fails.
    while (position < text.size() && isDigit(text[position]) && fraction < 4) {
      ++position;
      ++fraction;
    }
    if (fraction == 0) return false;
  }
  return true;
}

bool isDate(std::string_view value) {
  std::size_t position = 0;
  return date(value, position) && position == value.size();
}

bool isTime(std::string_view value) {
  std::size_t position = 0;
  return time(value, position) && zone(value, position);
}

// YYYY[MM[DD[HH[MM[SS[.S[S[S[S]]]]]]]]][+/-ZZZZ]: the time part only after a full date.
bool isDateTime(std::string_view value) {
  std::size_t position = 0;
  if (!date(value, position)) return false;
  // Position 8 means that year, month and day were all read. time runs only when a digit follows,
  // so "20240229+0100" goes straight to zone, while in "2024022913" time takes the 13.
  if (position == 8 && position < value.size() && isDigit(value[position]) &&
      !time(value, position)) {
    return false;
  }
  return zone(value, position);
}

}  // namespace

// Names match exactly, case included; the format none lets every value pass in formatProblem.
Format formatOf(std::string_view type) {
  if (type == "NM") return Format::number;
  if (type == "SI") return Format::sequenceId;
  if (type == "DT") return Format::date;
  if (type == "TM") return Format::time;
  if (type == "DTM") return Format::dateTime;
  if (type == "TS") return Format::timeStamp;
  if (type == "ID" || type == "IS") return Format::code;
  return Format::none;
}

// The result is a string literal, not to be freed. An empty value is a problem for the number,
// date and time formats, but passes as a code.
const char* formatProblem(Format format, std::string_view value, char componentSeparator) {
  switch (format) {
    case Format::number:
      return isNumber(value) ? nullptr : "is no number";
    case Format::sequenceId:
      return isWholeNumber(value) ? nullptr : "is no sequence number (digits only)";
    case Format::date:
      return isDate(value) ? nullptr : "is no date (YYYY[MM[DD]])";
    case Format::time:
      return isTime(value) ? nullptr : "is no time (HH[MM[SS[.S[S[S[S]]]]]][+/-ZZZZ])";
    case Format::dateTime:
    case Format::timeStamp:
      return isDateTime(value) ? nullptr
                               : "is no date and time (YYYY[MM[DD[HH[MM[SS[.SSSS]]]]]][+/-ZZZZ])";
    case Format::code:
      return value.find(componentSeparator) == std::string_view::npos
                 ? nullptr
                 : "holds components, a coded value has none";
    default:
      return nullptr;
  }
}

// These patterns are written out by hand: a scanner that changes needs its text changed here and
// in formatProblem.
std::string formatExpectation(Format format) {
  switch (format) {
    case Format::number:
      return "[+|-]digits[.digits]";
    case Format::sequenceId:
      return "digits";
    case Format::date:
      return "YYYY[MM[DD]]";
    case Format::time:
      return "HH[MM[SS[.S[S[S[S]]]]]][+/-ZZZZ]";
    case Format::dateTime:
    case Format::timeStamp:
      return "YYYY[MM[DD[HH[MM[SS[.S[S[S[S]]]]]]]]][+/-ZZZZ]";
    case Format::code:
      return "one code";
    default:
      return std::string();
  }
}

// A sequence from one escape character to the next counts as one, whatever it holds: with "\" as
// escape, "a\T\b" gives 3. i jumps to the closing escape and the loop steps past it. An escape
// without a partner counts as itself.
std::size_t unescapedLength(std::string_view value, char escape) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < value.size(); ++i, ++length) {
    if (value[i] != escape) continue;
    const std::size_t end = value.find(escape, i + 1);
    if (end != std::string_view::npos) i = end;
  }
  return length;
}

}  // namespace hl7
