// Parsing and walking content models, and reading the dictionary file.
#include "hl7/dictionary.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace hl7 {

namespace {

const char kNameCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-";
const char kUnnamedGroup[] = "@@@UNNAMED@@@";

bool isNameCharacter(char c) { return c != '\0' && std::strchr(kNameCharacters, c) != nullptr; }

bool startsName(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

enum class LineEnd { kLineFeed, kEndOfText, kBeyondBounds };

// One line without its LF into line, never more than kMaxDictionaryLine bytes nor more than
// budget, the bytes that the text may still take.
LineEnd readLine(std::streambuf& in, std::string& line, std::size_t& budget) {
  line.clear();
  for (int c = in.sbumpc(); c != std::char_traits<char>::eof(); c = in.sbumpc()) {
    if (budget == 0) return LineEnd::kBeyondBounds;
    --budget;
    if (c == '\n') return LineEnd::kLineFeed;
    if (line.size() == kMaxDictionaryLine) return LineEnd::kBeyondBounds;
    line += static_cast<char>(c);
  }
  return LineEnd::kEndOfText;
}

bool isWhiteSpace(char c) { return c == ' ' || c == '\t'; }

bool endsName(char c) { return c == ' ' || c == ',' || c == ')'; }

}  // namespace

bool isElementName(const std::string& name) {
  return !name.empty() && startsName(name[0]) &&
         std::all_of(name.begin(), name.end(), isNameCharacter);
}

Element::Element(const Element& other) : name(other.name) {}

std::string Element::typeName() const { return "Element"; }

std::string Sequence::typeName() const { return "Sequence"; }

// Gives one parse call its own text and position, and hands the caller's back on the way out.
class ElementParser::Frame {
 public:
  Frame(ElementParser& parser, const std::string& text)
      : parser_(parser), text_(std::move(parser.text_)), position_(parser.position_) {
    parser_.text_ = text;
    parser_.position_ = 0;
  }
  ~Frame() {
    parser_.text_ = std::move(text_);
    parser_.position_ = position_;
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

 private:
  ElementParser& parser_;
  std::string text_;
  int position_;
};

void ElementParser::setHandler(ContentHandler* handler) { handler_ = handler; }

int ElementParser::parse(const std::string& text, const std::string& name) {
  if (handler_ == nullptr) return kHandlerError;
  if (tooDeep()) return kNestingTooDeep;
  Frame frame(*this, text);
  skipWhiteSpace();
  if (!atEnd() && current() == '%') {
    ++position_;
    return parseTypeReference();
  }
  if (atEnd() || current() != '(') return kNotAModel;
  ++position_;
  ++groupDepth_;
  Sequence anchor;
  anchor.name = name;
  const int result = parseGroup(anchor, true);
  --groupDepth_;
  return result < 0 ? kGroupError : result;
}

int ElementParser::parseTypeReference() {
  Element type;
  type.name = collectName();
  if (!atEnd() && current() != ' ') return kSyntaxError;
  type.groupDepth = groupDepth_;
  type.typeDepth = typeDepth_;
  ++typeDepth_;
  const int result = handler_->startComplexType(type);
  handler_->endComplexType(type);
  --typeDepth_;
  return result;
}

// The opening parenthesis has been read. The group is complete before the top group is walked.
int ElementParser::parseGroup(Sequence& parent, bool top) {
  parent.children.push_back(std::make_unique<Sequence>());
  Sequence& group = static_cast<Sequence&>(*parent.children.back());
  for (;;) {
    const int particle = parseParticle(group);
    if (particle < 0) return particle;
    skipWhiteSpace();
    if (atEnd() || (current() != ',' && current() != ')')) return kSyntaxError;
    const bool closed = current() == ')';
    ++position_;
    if (closed) break;
  }
  readModifier(group);
  group.name = parent.name;  // still empty for a nested group's parent
  group.groupDepth = groupDepth_;
  group.typeDepth = typeDepth_;
  const int result = top ? walk(group) : 0;
  skipWhiteSpace();
  if (atEnd() || current() == ')' || current() == ',') return result;
  return kSyntaxError;
}

int ElementParser::parseParticle(Sequence& group) {
  skipWhiteSpace();
  if (atEnd()) return kSyntaxError;
  if (current() == '(') {
    if (tooDeep()) return kNestingTooDeep;
    ++position_;
    ++groupDepth_;
    const int result = parseGroup(group, false);
    --groupDepth_;
    return result;
  }
  if (current() != '#' && !isNameCharacter(current())) return kSyntaxError;
  if (current() == '#') ++position_;
  auto element = std::make_unique<Element>();
  element->name = collectName();
  if (!isElementName(element->name)) return kSyntaxError;
  if (!readModifier(*element) && (atEnd() || !endsName(current()))) return kSyntaxError;
  element->groupDepth = groupDepth_;
  element->typeDepth = typeDepth_;
  group.children.push_back(std::move(element));
  return 0;
}

bool ElementParser::readModifier(Element& particle) {
  if (atEnd()) return false;
  switch (current()) {
    case '?':
      particle.optional = true;
      break;
    case '+':
      particle.repeatable = true;
      break;
    case '*':
      particle.optional = true;
      particle.repeatable = true;
      break;
    default:
      return false;
  }
  ++position_;
  return true;
}

int ElementParser::walk(Sequence& sequence) {
  handler_->startSequence(sequence);
  int accumulated = 0;
  bool anotherPass = true;
  while (anotherPass) {
    bool found = false;
    for (const std::unique_ptr<Element>& child : sequence.children) {
      const int result = walkChild(*child);
      if (result < 0) return result;
      if (result & kContentFound) found = true;
      accumulated |= result;
    }
    if (found) sequence.empty = false;
    anotherPass = false;
    if (sequence.repeatable && (accumulated & kFurtherOccurrence)) {
      accumulated &= ~kFurtherOccurrence;
      anotherPass = found;
    }
  }
  handler_->endSequence(sequence);
  return accumulated;
}

int ElementParser::walkChild(Element& child) {
  if (child.typeName() == "Sequence") {
    Sequence& nested = static_cast<Sequence&>(child);
    nested.name = kUnnamedGroup;
    const int result = walk(nested);
    if (result >= 0 && (result & kContentFound)) nested.empty = false;
    return result;
  }
  int combined = 0;
  int result = 0;
  do {
    result = handler_->startElement(child);
    if (result < 0) return result;
    if (result & kContentFound) child.empty = false;
    combined |= result;
  } while (child.repeatable && (result & kFurtherOccurrence));
  return combined;
}

bool ElementParser::atEnd() const { return position_ >= static_cast<int>(text_.size()); }

char ElementParser::current() const { return text_[position_]; }

void ElementParser::skipWhiteSpace() {
  while (!atEnd() && isWhiteSpace(current())) ++position_;
}

std::string ElementParser::collectName() {
  const int start = position_;
  while (!atEnd() && isNameCharacter(current())) ++position_;
  return text_.substr(start, position_ - start);
}

bool ElementParser::tooDeep() const { return groupDepth_ + typeDepth_ >= kMaxNesting; }

bool HL7Dictionary::load(std::istream& in) {
  if (loaded_) return true;
  if (in.fail() || in.rdbuf() == nullptr) return false;
  std::size_t budget = kMaxDictionarySize;
  std::string line;
  LineEnd end = LineEnd::kLineFeed;
  while (end == LineEnd::kLineFeed) {
    end = readLine(*in.rdbuf(), line, budget);
    if (end == LineEnd::kBeyondBounds) return false;
    if (end == LineEnd::kLineFeed && !line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && !storeLine(line)) return false;
  }
  loaded_ = true;
  return true;
}

bool HL7Dictionary::load(const std::string& fileName) {
  if (loaded_) return true;
  std::ifstream file(fileName);
  loaded_ = load(file);
  return loaded_;
}

std::string HL7Dictionary::model(const std::string& name) const {
  std::string ignored;
  return model(name, ignored);
}

std::string HL7Dictionary::model(const std::string& name, std::string& attributes) const {
  if (!loaded_) return std::string();
  const auto entry = models_.find(name);
  if (entry == models_.end()) return std::string();
  const auto attributeText = attributeTexts_.find(name);
  attributes = attributeText == attributeTexts_.end() ? std::string() : attributeText->second;
  return entry->second;
}

// Name, blank, content model up to the next blank, then attribute text to the end of the line.
// The first line for a name sets its model, the first line with attribute text its attributes.
bool HL7Dictionary::storeLine(const std::string& line) {
  const std::size_t nameEnd = line.find(' ');
  if (nameEnd == std::string::npos) return false;
  const std::string name = line.substr(0, nameEnd);
  const std::size_t modelStart = nameEnd + 1;
  const std::size_t modelEnd = line.find(' ', modelStart);
  models_.emplace(name, line.substr(modelStart, modelEnd - modelStart));
  if (modelEnd != std::string::npos && modelEnd + 1 < line.size()) {
    attributeTexts_.emplace(name, line.substr(modelEnd + 1));
  }
  return true;
}

}  // namespace hl7
