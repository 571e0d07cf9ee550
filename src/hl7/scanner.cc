// Scanning ER7 text into delimiter-terminated, escape-decoded values.
#include "hl7/scanner.h"

#include <algorithm>
#include <iterator>

#include "core/escaping.h"
#include "core/text.h"
#include "hl7/output.h"  // writtenAsHexEscape

namespace hl7 {

const char* const kTokenKindNames[kTokenKindCount] = {"ERROR",
                                                      "segment terminator",
                                                      "field separator",
                                                      "component separator",
                                                      "subcomponent separator",
                                                      "repeat separator",
                                                      "EOF"};

namespace {

constexpr std::size_t kShortestHeader = 8;
constexpr int kMessageTypeField = 9;
constexpr int kCharacterSetField = 18;
// Field separators a single-segment message needs beyond the encoding characters in strict mode.
constexpr int kStrictSingleSegmentSeparators = 17;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes that pairs of hexadecimal digits encode; nothing when a digit is missing or invalid.
std::string hexBytes(const std::string& digits) {
  if (digits.size() % 2 != 0) return std::string();
  std::string bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int high = hexDigit(digits[i]);
    const int low = hexDigit(digits[i + 1]);
    if (high < 0 || low < 0) return std::string();
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

// ASCII classes, whatever the locale.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlphanumeric(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool allOf(std::string_view text, bool (*is)(char)) {
  return std::all_of(text.begin(), text.end(), is);
}
// Digits with an optional sign, or nothing: the argument of a formatting command.
bool isCount(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  return allOf(text, isDigit);
}

}  // namespace

bool isEscapeBody(std::string_view body) {
  if (body.size() == 1) return std::string_view("FSRETHNP").find(body[0]) != std::string_view::npos;
  if (body.size() < 2) return false;
  const std::string_view rest = body.substr(1);
  switch (body[0]) {
    case 'X':
      return rest.size() % 2 == 0 && allOf(rest, isHex);
    case 'Z':
      return rest.size() <= 32 && allOf(rest, isAlphanumeric);
    case 'C':
      return rest.size() == 4 && allOf(rest, isHex);
    case 'M':
      return (rest.size() == 4 || rest.size() == 6) && allOf(rest, isHex);
    case '.': {
      const std::string_view command = rest.substr(0, 2);
      const std::string_view argument = rest.substr(std::min<std::size_t>(2, rest.size()));
      if (command == "br" || command == "fi" || command == "nf" || command == "ce") {
        return argument.empty();
      }
      if (command == "sp") return allOf(argument, isDigit);
      return (command == "in" || command == "ti" || command == "sk") && isCount(argument);
    }
    default:
      return false;
  }
}

bool HL7Scanner::setInput(const std::string& er7) {
  // Room for the rewritten header, so that a large message is never held twice.
  constexpr std::size_t kHeaderRoom = 32;
  input_.clear();
  input_.reserve(er7.size() + kHeaderRoom);
  input_ = er7;
  position_ = 0;
  tokenStart_ = 0;
  end_ = 0;
  headerFault_.clear();
  if (!readHeader()) return false;
  end_ = static_cast<int>(input_.size());
  classify();
  return true;
}

// MSH, the field separator and two to five encoding characters, then the field separator again.
// MSH-1 and MSH-2 become escape sequences so that they decode to ordinary values; a fifth
// encoding character (the truncation character of later versions) stays in MSH-2 as it is.
bool HL7Scanner::readHeader() {
  if (input_.size() < kShortestHeader || input_.compare(0, 3, "MSH") != 0) return false;
  fieldSeparator_ = input_[3];
  componentSeparator_ = input_[4];
  repetitionSeparator_ = input_[5];
  std::size_t k = 6;
  std::string truncationCharacter;
  if (input_[6] != fieldSeparator_) {
    escapeCharacter_ = input_[6];
    k = 7;
    if (input_[7] != fieldSeparator_) {
      subcomponentSeparator_ = input_[7];
      k = 8;
      if (k < input_.size() && isTruncationCharacter(input_[k])) {
        truncationCharacter = input_.substr(k, 1);
        k = 9;
      }
    }
  }
  // A delimiter from 0x80 up would cut a character apart wherever its value holds one.
  headerFault_ = hl7xml::NonAsciiDelimiterFault(std::string_view(input_).substr(3, k - 2), '-');
  if (!headerFault_.empty()) return false;
  if (k >= input_.size() || input_[k] != fieldSeparator_) return false;
  std::string header = "MSH";
  header += fieldSeparator_;
  if (escapeCharacter_ != '\0') {
    if (strict && !strictHeaderAccepted(std::string_view(input_).substr(k))) return false;
    header += "\\F\\";
    header += fieldSeparator_;
    header += subcomponentSeparator_ != '\0' ? "\\S\\\\R\\\\E\\\\T\\" : "\\S\\\\R\\\\E\\";
    header += truncationCharacter;
  } else {
    header += fieldSeparator_;
  }
  input_.replace(0, k, header);  // in place: setInput left room for the longer header
  return true;
}

// A fifth encoding character: none of the four delimiters, the escape character or a control
// character.
bool HL7Scanner::isTruncationCharacter(char c) const {
  return c != fieldSeparator_ && c != componentSeparator_ && c != repetitionSeparator_ &&
         c != escapeCharacter_ && c != subcomponentSeparator_ &&
         static_cast<unsigned char>(c) >= 0x20;
}

// A message of one segment without terminator must have more than 17 fields after the header.
bool HL7Scanner::strictHeaderAccepted(std::string_view rest) const {
  if (rest.find(segmentTerminator_) != std::string_view::npos) return true;
  int separators = 0;
  for (char c : rest) {
    if (c == fieldSeparator_) ++separators;
  }
  return separators > kStrictSingleSegmentSeparators;
}

// Outside strict mode a line feed ends MSH as it ends every segment, so MSH-9 never runs on
// into the next segment.
// Where MSH-n starts; npos when MSH ends before it.
std::size_t HL7Scanner::headerFieldStart(int field) const {
  std::size_t i = 0;
  for (int separators = 0; separators < field; ++i) {
    if (i >= input_.size() || input_[i] == segmentTerminator_ ||
        (!strict && input_[i] == lineFeed_)) {
      return std::string::npos;
    }
    if (input_[i] == fieldSeparator_) ++separators;
  }
  return i;
}

std::string HL7Scanner::messageType() const {
  std::string segmentEnds(1, segmentTerminator_);
  if (!strict) segmentEnds += lineFeed_;
  const std::size_t i = headerFieldStart(kMessageTypeField);
  if (i == std::string::npos) return std::string();
  const std::string typeStops = std::string{componentSeparator_, fieldSeparator_} + segmentEnds;
  const std::size_t typeEnd = input_.find_first_of(typeStops, i);
  if (typeEnd == std::string::npos) return std::string();
  std::string name = input_.substr(i, typeEnd - i);
  if (input_[typeEnd] == componentSeparator_) {
    std::string eventStops =
        std::string{fieldSeparator_, componentSeparator_, repetitionSeparator_} + segmentEnds;
    if (subcomponentSeparator_ != '\0') eventStops += subcomponentSeparator_;
    if (escapeCharacter_ != '\0') eventStops += escapeCharacter_;
    const std::size_t eventStart = typeEnd + 1;
    const std::size_t eventEnd = input_.find_first_of(eventStops, eventStart);
    if (eventEnd == std::string::npos) return std::string();
    name += "_" + input_.substr(eventStart, eventEnd - eventStart);
  } else if (input_[typeEnd] != fieldSeparator_) {
    return std::string();
  }
  const auto alias = messageTypeAliases.find(name);
  return alias == messageTypeAliases.end() ? name : alias->second;
}

std::string HL7Scanner::messageStructure() const {
  std::size_t start = headerFieldStart(kMessageTypeField);
  std::string stops = std::string{fieldSeparator_, componentSeparator_, repetitionSeparator_,
                                  segmentTerminator_, lineFeed_};
  if (subcomponentSeparator_ != '\0') stops += subcomponentSeparator_;
  for (int component = 1; component < 3 && start != std::string::npos; ++component) {
    start = input_.find_first_of(stops, start);
    if (start == std::string::npos || input_[start] != componentSeparator_) return std::string();
    ++start;
  }
  if (start == std::string::npos) return std::string();
  const std::size_t end = std::min(input_.find_first_of(stops, start), input_.size());
  return decode(input_.substr(start, end - start));
}

std::string HL7Scanner::characterSet() const {
  const std::size_t start = headerFieldStart(kCharacterSetField);
  if (start == std::string::npos) return std::string();
  const std::string stops{fieldSeparator_, componentSeparator_, repetitionSeparator_,
                          segmentTerminator_, lineFeed_};
  const std::size_t end = std::min(input_.find_first_of(stops, start), input_.size());
  std::string_view value = std::string_view(input_).substr(start, end - start);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  return std::string(value);
}

char HL7Scanner::subcomponentSeparator() const { return subcomponentSeparator_; }

bool HL7Scanner::lastValuePlain() const { return lastValuePlain_; }

int HL7Scanner::controlBytes() const { return controlBytes_; }

namespace {

// What a byte is to nextValue: the kind of token it ends (the low bits; 0 for none), a line feed,
// and bits for a byte of the value that is the escape character or a byte XML cannot carry.
constexpr unsigned char kEndsToken = 0x07;
constexpr unsigned char kLineFeedClass = 0x40;
constexpr unsigned char kEscapeClass = 0x80;
constexpr unsigned char kControlClass = 0x20;
constexpr unsigned char kXmlEntityClass = 0x10;  // & < > ' ", which XML text writes as entities

}  // namespace

// One table instead of a test per delimiter for every byte. The delimiters are set last, in the
// reverse of the order in which a chain of tests would try them, so the first one tested wins.
void HL7Scanner::classify() {
  std::fill(std::begin(classes_), std::end(classes_), 0);
  for (int c = 0; c < 0x20; ++c) {
    if (writtenAsHexEscape(static_cast<unsigned char>(c))) classes_[c] = kControlClass;
  }
  for (const char c : {'&', '<', '>', '\'', '"'}) {
    classes_[static_cast<unsigned char>(c)] = kXmlEntityClass;
  }
  if (escapeCharacter_ != '\0') {
    classes_[static_cast<unsigned char>(escapeCharacter_)] |= kEscapeClass;
  }
  classes_[static_cast<unsigned char>(repetitionSeparator_)] = kRepeatSeparator;
  if (subcomponentSeparator_ != '\0') {
    classes_[static_cast<unsigned char>(subcomponentSeparator_)] = kSubcomponentSeparator;
  }
  classes_[static_cast<unsigned char>(componentSeparator_)] = kComponentSeparator;
  classes_[static_cast<unsigned char>(fieldSeparator_)] = kFieldSeparator;
  classes_[static_cast<unsigned char>(lineFeed_)] = kLineFeedClass;
  classes_[static_cast<unsigned char>(segmentTerminator_)] = kSegmentTerminator;
}

int HL7Scanner::nextToken(std::string& text) {
  std::string_view value;
  const int kind = nextValue(value);
  if (value.data() != nullptr) text.assign(value.data(), value.size());
  return kind;
}

int HL7Scanner::nextValue(std::string_view& text) {
  tokenStart_ = position_;
  const std::size_t start = static_cast<std::size_t>(position_);
  bool escaped = false;
  bool marked = false;  // a byte XML writes otherwise than as itself
  while (position_ < end_) {
    const unsigned char c = classes_[static_cast<unsigned char>(input_[position_])];
    if (c == 0) {  // most bytes are none of the kinds below
      ++position_;
      continue;
    }
    if ((c & (kEndsToken | kLineFeedClass)) == 0) {
      if (c & kEscapeClass) escaped = true;
      if (c & (kXmlEntityClass | kControlClass)) marked = true;
      // A control byte is kept in its value, where the XML writes it as \Xhh\.
      if ((c & kControlClass) && position_ >= controlBytesCountedTo_) {
        ++controlBytes_;
        controlBytesCountedTo_ = position_ + 1;
      }
      ++position_;
      continue;
    }
    if (c == kSegmentTerminator) {
      const int kind = deliver(kSegmentTerminator, text, start, escaped, marked);
      if (position_ < end_ && input_[position_] == lineFeed_) {
        if (strict) return lastToken_ = kErrorToken;
        ++position_;
      }
      return kind;
    }
    if (c == kLineFeedClass) {
      if (strict) return lastToken_ = kErrorToken;
      return deliver(kSegmentTerminator, text, start, escaped, marked);
    }
    return deliver(c, text, start, escaped, marked);
  }
  // The last segment may lack its terminator: its last value still ends the segment.
  if (static_cast<std::size_t>(position_) > start) {
    text = decoded(start, static_cast<std::size_t>(position_), escaped, marked);
    return lastToken_ = kSegmentTerminator;
  }
  lastValuePlain_ = false;
  return lastToken_ = kEndOfInput;
}

// Hands over the value that the delimiter at the read position ends, and steps over it.
int HL7Scanner::deliver(int kind, std::string_view& text, std::size_t start, bool escaped,
                        bool marked) {
  text = decoded(start, static_cast<std::size_t>(position_), escaped, marked);
  ++position_;
  return lastToken_ = kind;
}

// The value at [start, end) of the input, its escapes resolved when it holds the escape character.
std::string_view HL7Scanner::decoded(std::size_t start, std::size_t end, bool escaped,
                                     bool marked) {
  lastValuePlain_ = !escaped && !marked;
  const std::string_view value = std::string_view(input_).substr(start, end - start);
  return escaped ? resolved(value) : value;
}

std::string_view HL7Scanner::resolved(std::string_view value) {
  decoded_ = decode(std::string(value));
  return decoded_;
}

int HL7Scanner::currentToken() const { return lastToken_; }

void HL7Scanner::pushBack() { position_ = tokenStart_; }

void HL7Scanner::reportError() {}

int HL7Scanner::position() const { return position_; }

std::string HL7Scanner::input() const { return input_; }

std::string HL7Scanner::decode(const std::string& value) const {
  const char e = escapeCharacter_;
  if (e == '\0') return value;
  std::size_t open = value.find(e);
  if (open == std::string::npos) return value;
  std::string result;
  std::size_t rest = 0;
  while (open != std::string::npos) {
    const std::size_t close = value.find(e, open + 1);
    if (close == std::string::npos) return value;
    result.append(value, rest, open - rest);
    result += escapeText(value.substr(open + 1, close - open - 1));
    rest = close + 1;
    open = value.find(e, rest);
  }
  result.append(value, rest, std::string::npos);
  return result;
}

// The text one escape sequence stands for, given the body between its escape characters. A
// sequence that stands for no character (highlighting, a local escape, a formatting command
// other than a line break) is kept as it was written, so that the way back writes it again.
std::string HL7Scanner::escapeText(const std::string& body) const {
  if (body == "F") return std::string(1, fieldSeparator_);
  if (body == "S") return std::string(1, componentSeparator_);
  if (body == "R") return std::string(1, repetitionSeparator_);
  if (body == "E") return std::string(1, escapeCharacter_);
  if (body == "T") {
    return subcomponentSeparator_ != '\0' ? std::string(1, subcomponentSeparator_) : std::string();
  }
  if (body == ".br") return "\r";
  if (body.empty()) return std::string();
  if (body == "H" || body == "N") return escapeCharacter_ + body + escapeCharacter_;
  switch (body[0]) {
    case 'X': {
      std::string bytes = hexBytes(body.substr(1));
      if (std::any_of(bytes.begin(), bytes.end(), [](char c) { return c & 0x80; })) {
        decodedEightBit_ = true;
      }
      return bytes;
    }
    case 'Z':
    case '.':
      if (!isEscapeBody(body)) return std::string();
      return escapeCharacter_ + body + escapeCharacter_;
    default:
      return "\\" + body + "\\";
  }
}

}  // namespace hl7
