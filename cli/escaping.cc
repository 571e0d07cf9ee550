// HL7 escape sequences with the standard delimiters ^~\& and the field separator |.
#include "escaping.h"

#include <cctype>
#include <cstddef>

namespace hl7xml_cli {
namespace {

struct Escape {
  char character;
  const char* sequence;  // between the two escape characters
};

constexpr Escape kEscapes[] = {
    {'|', "F"}, {'^', "S"}, {'~', "R"}, {'\\', "E"}, {'&', "T"}, {'\r', "X0D"}, {'\n', "X0A"},
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper >= 'A' && upper <= 'F') return upper - 'A' + 10;
  return -1;
}

// Decodes the inside of \X...\ (pairs of hex digits); false when it is not such text.
bool DecodeHex(const std::string& digits, std::string& out) {
  if (digits.empty() || digits.size() % 2 != 0) return false;
  std::string bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int high = HexValue(digits[i]);
    const int low = HexValue(digits[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high * 16 + low);
  }
  out += bytes;
  return true;
}

// Appends what the sequence between two escape characters stands for; false when unknown.
bool DecodeSequence(const std::string& sequence, std::string& out) {
  for (const Escape& escape : kEscapes) {
    if (sequence == escape.sequence && sequence[0] != 'X') {
      out += escape.character;
      return true;
    }
  }
  return sequence.size() > 1 && sequence[0] == 'X' && DecodeHex(sequence.substr(1), out);
}

}  // namespace

std::string EscapeHl7(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const Escape* found = nullptr;
    for (const Escape& escape : kEscapes) {
      if (escape.character == c) found = &escape;
    }
    if (found != nullptr) {
      out += '\\';
      out += found->sequence;
      out += '\\';
    } else {
      out += c;
    }
  }
  return out;
}

std::string UnescapeHl7(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t close = text[i] == '\\' ? text.find('\\', i + 1) : std::string::npos;
    if (close != std::string::npos && DecodeSequence(text.substr(i + 1, close - i - 1), out)) {
      i = close + 1;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace hl7xml_cli
