// HL7 escaping and unescaping of values, and the exported functions over them.
#include "core/escaping.h"

#include <cstdio>
#include <cstring>

#include "HL7XML.h"
#include "core/text.h"

namespace hl7xml {
namespace {

// The sequence (between two escape characters) that stands for a delimiter, or null.
const char* SequenceOf(char c, const Delimiters& d) {
  if (c == d.field) return "F";
  if (c == d.component) return "S";
  if (c == d.repetition) return "R";
  if (c == d.escape) return "E";
  if (c == d.subcomponent) return "T";
  return nullptr;
}

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7f; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Appends the bytes of the hex digits inside \X..\; false when they are none or not pairs.
bool DecodeHex(std::string_view digits, std::string& out) {
  if (digits.empty() || digits.size() % 2 != 0) return false;
  const std::size_t start = out.size();
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int high = HexValue(digits[i]);
    const int low = HexValue(digits[i + 1]);
    if (high < 0 || low < 0) {
      out.resize(start);
      return false;
    }
    out += static_cast<char>(high * 16 + low);
  }
  return true;
}

// Appends what the sequence between two escape characters stands for; false when it is none of
// the sequences decoded.
bool DecodeSequence(std::string_view sequence, const Delimiters& d, std::string& out) {
  if (sequence.size() == 1) {
    const char c = sequence[0];
    const char decoded = c == 'F'   ? d.field
                         : c == 'S' ? d.component
                         : c == 'R' ? d.repetition
                         : c == 'E' ? d.escape
                         : c == 'T' ? d.subcomponent
                                    : '\0';
    if (decoded == '\0') return false;
    out += decoded;
    return true;
  }
  return sequence.size() > 1 && sequence[0] == 'X' && DecodeHex(sequence.substr(1), out);
}

}  // namespace

// MSH-2 given without MSH-1 ("^~\&", or "^~\&#" with the truncation character of later
// versions) would otherwise be read with "^" as the field separator: its bars would pass
// unescaped and add fields.
Delimiters::Delimiters(const char* characters) {
  if (characters == nullptr || std::strlen(characters) < 5) return;
  if (std::strncmp(characters, "^~\\&", 4) == 0) return;
  field = characters[0];
  component = characters[1];
  repetition = characters[2];
  escape = characters[3];
  subcomponent = characters[4];
}

std::string EscapeValue(std::string_view text, const Delimiters& delimiters) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (const char* sequence = SequenceOf(c, delimiters)) {
      (out += delimiters.escape) += sequence;
      out += delimiters.escape;
    } else if (IsControl(static_cast<unsigned char>(c))) {
      std::string hex = HexEscape(static_cast<unsigned char>(c));  // \Xhh\ with a backslash
      hex.front() = hex.back() = delimiters.escape;
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

std::string UnescapeValue(std::string_view text, const Delimiters& delimiters) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // The text up to the next escape character goes in at once: most values have none.
    const std::size_t open = text.find(delimiters.escape, i);
    if (open == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, open - i));
    const std::size_t close = text.find(delimiters.escape, open + 1);
    if (close != std::string_view::npos &&
        DecodeSequence(text.substr(open + 1, close - open - 1), delimiters, out)) {
      i = close + 1;
    } else {
      out += text[open];
      i = open + 1;
    }
  }
  return out;
}

std::string NonAsciiDelimiterFault(std::string_view header, char dot) {
  for (std::size_t i = 0; i < header.size(); ++i) {
    const auto byte = static_cast<unsigned char>(header[i]);
    if (byte < 0x80) continue;
    char name[64];
    std::snprintf(name, sizeof name, "MSH%c%d holds the byte 0x%02X, which is no delimiter", dot,
                  i == 0 ? 1 : 2, byte);
    return name;
  }
  return std::string();
}

}  // namespace hl7xml

bool HL7Escape(const std::string& text, std::string& escaped, std::size_t maxLength,
               const char* delimiters) {
  escaped.clear();
  try {
    std::string value = hl7xml::EscapeValue(text, hl7xml::Delimiters(delimiters));
    if (value.size() > maxLength) return false;
    escaped = std::move(value);
    return true;
  } catch (...) {
    return false;  // out of memory
  }
}

std::string HL7Unescape(const std::string& text, const char* delimiters) {
  try {
    return hl7xml::UnescapeValue(text, hl7xml::Delimiters(delimiters));
  } catch (...) {
    return std::string();  // out of memory
  }
}
