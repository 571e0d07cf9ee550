// Recursive descent over the text, never past its end; strings keep UTF-8 as given and decode
// \uXXXX escapes (surrogate pairs included) into UTF-8.
#include "hl7/json_reader.h"

#include <cstdlib>

namespace hl7 {

namespace {

// Turns JSON text into a tree of JsonValue objects. The entry point resets the caller's value and
// runs one reader over the text, whose methods share a single position that only moves forward.
// Each container reads its children through the same element step that read it. The first failure
// stores its reason and returns false up through the callers, so the position stays where reading
// stopped and the line number is worked out from it.
constexpr std::size_t kMaxJsonSize = std::size_t{1} << 20;
constexpr int kMaxDepth = 32;

class Reader {
 public:
  // Keeps a view, not a copy, so the text must outlive the reader.
  explicit Reader(std::string_view text) : text_(text) {}

  bool document(JsonValue& value) {
    if (!element(value, 0)) return false;
    skipSpace();
    return position_ == text_.size() || fail("text after the value");
  }

  // The line is one more than the newlines before the position. The second bound is needed because
  // a backslash as the last character leaves the position one past the end.
  std::string error() const {
    std::size_t line = 1;
    for (std::size_t i = 0; i < position_ && i < text_.size(); ++i) line += text_[i] == '\n';
    return "line " + std::to_string(line) + ": " + error_;
  }

 private:
  bool fail(const char* what) {
    error_ = what;
    return false;
  }
  // NUL stands for the end of the text; it matches no expected character, so a text cut short ends
  // in the caller's error branch.
  char peek() const { return position_ < text_.size() ? text_[position_] : '\0'; }
  void skipSpace() {
    while (position_ < text_.size() && (text_[position_] == ' ' || text_[position_] == '\t' ||
                                        text_[position_] == '\n' || text_[position_] == '\r')) {
      ++position_;
    }
  }
  bool literal(std::string_view word) {
    if (text_.substr(position_, word.size()) != word) return fail("unknown word");
    position_ += word.size();
    return true;
  }

  bool element(JsonValue& value, int depth) {
    // The outermost value has depth 0 and each container adds one, so a value at depth 32 is read
    // and one at 33 fails. This bounds the recursion.
    if (depth > kMaxDepth) return fail("nested more than 32 deep");
    skipSpace();
    switch (peek()) {
      case '{':
        return object(value, depth);
      case '[':
        return array(value, depth);
      case '"':
        value.kind = JsonValue::string;
        return string(value.text);
      case 't':
        value.kind = JsonValue::boolean;
        value.flag = true;
        return literal("true");
      case 'f':
        // The flag keeps its default false, as every value arrives here newly constructed.
        value.kind = JsonValue::boolean;
        return literal("false");
      case 'n':
        value.kind = JsonValue::null;
        return literal("null");
      default:
        return number(value);
    }
  }

  bool object(JsonValue& value, int depth) {
    value.kind = JsonValue::object;
    ++position_;
    skipSpace();
    if (peek() == '}') {
      ++position_;
      return true;
    }
    for (;;) {
      skipSpace();
      std::string name;
      if (peek() != '"') return fail("a member name in quotes expected");
      if (!string(name)) return false;
      skipSpace();
      if (peek() != ':') return fail("':' expected");
      ++position_;
      // The member is added first and its value read in place. A repeated name is kept as a
      // further member.
      value.members.emplace_back(std::move(name), JsonValue());
      if (!element(value.members.back().second, depth + 1)) return false;
      skipSpace();
      if (peek() == '}') {
        ++position_;
        return true;
      }
      if (peek() != ',') return fail("',' or '}' expected");
      // The loop then demands another name, so {"a":1,} fails.
      ++position_;
    }
  }

  bool array(JsonValue& value, int depth) {
    value.kind = JsonValue::array;
    ++position_;
    skipSpace();
    if (peek() == ']') {
      ++position_;
      return true;
    }
    for (;;) {
      value.items.emplace_back();
      if (!element(value.items.back(), depth + 1)) return false;
      skipSpace();
      if (peek() == ']') {
        ++position_;
        return true;
      }
      if (peek() != ',') return fail("',' or ']' expected");
      ++position_;
    }
  }

  // Also takes whatever starts no other value: when no character fits, as for an empty text or the
  // ] in [1,], a value was expected.
  bool number(JsonValue& value) {
    const std::size_t start = position_;
    if (peek() == '-') ++position_;
    while (position_ < text_.size() &&
           std::string_view("0123456789.eE+-").find(text_[position_]) != std::string_view::npos) {
      ++position_;
    }
    if (position_ == start) return fail("a value expected");
    // strtod needs a terminated string, which a view does not give. It must use up the whole run:
    // 1-2 is gathered whole, but strtod stops before the minus and the value is refused.
    const std::string digits(text_.substr(start, position_ - start));
    char* end = nullptr;
    value.kind = JsonValue::number;
    value.numberValue = std::strtod(digits.c_str(), &end);
    return (end == digits.c_str() + digits.size()) || fail("not a number");
  }

  bool hex4(unsigned& code) {
    // Checked once here, so the loop can read four characters without testing for the end.
    if (position_ + 4 > text_.size()) return fail("\\u needs four hex digits");
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[position_++];
      code <<= 4;
      if (c >= '0' && c <= '9')
        code |= unsigned(c - '0');
      else if (c >= 'a' && c <= 'f')
        code |= unsigned(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        code |= unsigned(c - 'A' + 10);
      else
        return fail("\\u needs four hex digits");
    }
    return true;
  }

  // Lead bits go in the first byte, then six bits in each following one: 0xE9 becomes 0xC3 0xA9.
  static void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += char(code);
    } else if (code < 0x800) {
      out += char(0xC0 | (code >> 6));
      out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += char(0xE0 | (code >> 12));
      out += char(0x80 | ((code >> 6) & 0x3F));
      out += char(0x80 | (code & 0x3F));
    } else {
      out += char(0xF0 | (code >> 18));
      out += char(0x80 | ((code >> 12) & 0x3F));
      out += char(0x80 | ((code >> 6) & 0x3F));
      out += char(0x80 | (code & 0x3F));
    }
  }

  bool escape(std::string& out) {
    const char c = peek();
    ++position_;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out += c;
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u': {
        unsigned code = 0;
        if (!hex4(code)) return false;
        if (code >= 0xD800 && code < 0xDC00 && text_.substr(position_, 2) == "\\u") {
          position_ += 2;
          unsigned low = 0;
          if (!hex4(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) return fail("bad surrogate pair");
          // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, code);
        return true;
      }
      default:
        return fail("unknown escape");
    }
  }

  // Appends to out, so callers pass an empty string; the position must be on the opening quote.
  bool string(std::string& out) {
    ++position_;  // the opening quote
    for (;;) {
      if (position_ >= text_.size()) return fail("string not closed");
      const char c = text_[position_++];
      if (c == '"') return true;
      // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and be
      // refused here.
      if (static_cast<unsigned char>(c) < 0x20) return fail("control character in a string");
      if (c != '\\') {
        out += c;
      } else if (!escape(out)) {
        return false;
      }
    }
  }

  std::string_view text_;
  std::size_t position_ = 0;
  std::string error_;
};

}  // namespace

// Of members with the same name the first in the text is found. A value that is no object has no
// members, so the answer is null.
const JsonValue* JsonValue::member(const std::string& name) const {
  for (const auto& [key, value] : members) {
    if (key == name) return &value;
  }
  return nullptr;
}

bool readJson(std::string_view text, JsonValue& value, std::string* error) {
  if (text.size() > kMaxJsonSize) {
    if (error != nullptr) *error = "larger than 1 MiB";
    return false;
  }
  Reader reader(text);
  // Clears what an earlier read left. After a failure value may hold the part read so far.
  value = JsonValue();
  if (reader.document(value)) return true;
  if (error != nullptr) *error = reader.error();
  return false;
}

}  // namespace hl7
