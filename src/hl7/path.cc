// Paths to the values of a message: SEG[n]-f[r].c.s.
#include <cctype>
#include <string>

#include "hl7_message.h"

namespace hl7 {
namespace {

// Large enough for any real message, small enough that creating the part a path names (a set of
// PID-65535) stays a few hundred kilobytes.
constexpr int kLargestNumber = 65535;

// The cast matters because isupper and isdigit are undefined for a negative char. A digit passes
// only after the first place, so "ZA1" is a name and "1ZA" is not.
bool IsNameCharacter(char c, bool first) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return std::isupper(byte) != 0 || (!first && std::isdigit(byte) != 0);
}

// Reads a path left to right; the first fault found is the one reported.
class PathReader {
 public:
  explicit PathReader(std::string_view text) : text_(text) {}

  // Reads each part where the one before it stopped, so the order of calls is the grammar.
  // "PID-3[2].4.1" gives field 3, repetition 2, component 4 and subcomponent 1. A helper that
  // returns false has already stored its fault, so nullopt is enough here.
  std::optional<Path> read() {
    Path path;
    if (!readName(path.segment)) return std::nullopt;
    if (peek('[') && !readIndex("segment", path.occurrence)) return std::nullopt;
    // A segment with or without its index, such as "OBX[2]", is a whole path.
    if (atEnd()) return path;
    if (!take('-')) return fail("a '-' and a field number must follow the segment");
    if (!readNumber("field", path.field)) return std::nullopt;
    if (peek('[') && !readIndex("repetition", path.repetition)) return std::nullopt;
    if (take('.') && !readNumber("component", path.component)) return std::nullopt;
    if (path.component != 0 && take('.') && !readNumber("subcomponent", path.subcomponent)) {
      return std::nullopt;
    }
    if (!atEnd()) return fail("unexpected '" + std::string(1, text_[at_]) + "'");
    return path;
  }

  const std::string& error() const { return error_; }

 private:
  // Takes the whole run of letters and digits before judging it, so that "PIDX-3" is reported as
  // the name 'PIDX' and not as a stray 'X'. It must run first, since the name is cut from offset
  // 0.
  bool readName(std::string& name) {
    while (at_ < text_.size() && std::isalnum(static_cast<unsigned char>(text_[at_])) != 0) ++at_;
    name.assign(text_.substr(0, at_));
    const bool valid = name.size() == 3 && IsNameCharacter(name[0], true) &&
                       IsNameCharacter(name[1], false) && IsNameCharacter(name[2], false);
    return valid || fault("the segment name '" + name +
                          "' is not a capital letter and two capitals or digits");
  }

  // Callers have already peeked at the '[', so the result of taking it is not tested.
  bool readIndex(const char* what, int& number) {
    take('[');
    if (!readNumber(what, number)) return false;
    return take(']') || fault(std::string("the ") + what + " number lacks its ']'");
  }

  // Leading zeros are accepted ("007" is 7), and number is left untouched on a fault.
  bool readNumber(const char* what, int& number) {
    const std::size_t start = at_;
    long value = 0;
    while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_])) != 0) {
      // Stops growing once above the limit, so value never passes 655359 and cannot overflow
      // however many digits follow; they are still stepped over.
      if (value <= kLargestNumber) value = value * 10 + (text_[at_] - '0');
      ++at_;
    }
    const std::string part = std::string("the ") + what + " number";
    if (at_ == start) return fault(part + " is missing");
    if (value == 0) return fault(part + " is 0; " + what + "s count from 1");
    if (value > kLargestNumber) return fault(part + " is above " + std::to_string(kLargestNumber));
    number = static_cast<int>(value);
    return true;
  }

  bool atEnd() const { return at_ == text_.size(); }
  bool peek(char c) const { return at_ < text_.size() && text_[at_] == c; }
  bool take(char c) {
    if (!peek(c)) return false;
    ++at_;
    return true;
  }
  // Keeps the fault; false.
  bool fault(const std::string& what) {
    error_ = "bad path '" + std::string(text_) + "': " + what;
    return false;
  }
  std::nullopt_t fail(const std::string& what) {
    fault(what);
    return std::nullopt;
  }

  // Not owned: the caller's text must outlive the reader.
  std::string_view text_;
  std::size_t at_ = 0;
  std::string error_;
};

}  // namespace

// Writes error only on failure, and error may be null. Building the strings can throw, which
// becomes an ordinary failure here.
std::optional<Path> Path::parse(std::string_view text, std::string* error) {
  try {
    PathReader reader(text);
    std::optional<Path> path = reader.read();
    if (!path && error != nullptr) *error = reader.error();
    return path;
  } catch (...) {
    if (error != nullptr) *error = "out of memory";
    return std::nullopt;
  }
}

// A 0 stands for a part not given and is left out, while an explicit 1 is written, so "PID[1]-3"
// comes back unchanged.
std::string Path::toString() const {
  std::string text = segment;
  const auto index = [&text](int number) { text += '[' + std::to_string(number) + ']'; };
  if (occurrence != 0) index(occurrence);
  if (field == 0) return text;
  text += '-' + std::to_string(field);
  if (repetition != 0) index(repetition);
  if (component != 0) text += '.' + std::to_string(component);
  if (subcomponent != 0) text += '.' + std::to_string(subcomponent);
  return text;
}

}  // namespace hl7
