// Parsing and walking content models, and reading the dictionary file.
#include "hl7/dictionary.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>

namespace hl7 {

namespace {

const char kNameCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-";
const char kUnnamedGroup[] = "@@@UNNAMED@@@";

// Looked up once per character of every model parsed: a table.
bool isNameCharacter(char c) {
  static const std::array<bool, 256> table = [] {
    std::array<bool, 256> built{};
    for (const char* name = kNameCharacters; *name != '\0'; ++name) {
      built[static_cast<unsigned char>(*name)] = true;
    }
    return built;
  }();
  return table[static_cast<unsigned char>(c)];
}

// FNV-1a over the name's bytes.
std::size_t nameHash(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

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

bool isGroupModel(std::string_view model) {
  const auto first = std::find_if_not(model.begin(), model.end(), isWhiteSpace);
  return first != model.end() && *first == '(';
}

Element::Element(const Element& other) : name(other.name) {}

std::string Element::typeName() const { return "Element"; }

std::string Sequence::typeName() const { return "Sequence"; }

// Gives one parse call its own text and position, and hands the caller's back on the way out.
class ElementParser::Frame {
 public:
  Frame(ElementParser& parser, std::string_view text)
      : parser_(parser), text_(parser.text_), position_(parser.position_) {
    parser_.text_ = text;
    parser_.position_ = 0;
  }
  ~Frame() {
    parser_.text_ = text_;
    parser_.position_ = position_;
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

 private:
  ElementParser& parser_;
  std::string_view text_;
  int position_;
};

void ElementParser::setHandler(ContentHandler* handler) { handler_ = handler; }

int ElementParser::parse(std::string_view text, const std::string& name) {
  if (handler_ == nullptr) return kHandlerError;
  if (tooDeep()) return kNestingTooDeep;
  if (Parsed* parsed = reusable(text)) return walkAgain(*parsed, name);
  const int entryDepth = groupDepth_;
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
  if (result < 0) return kGroupError;
  keep(text, std::move(anchor.children.front()), entryDepth);
  return result;
}

namespace {

// The largest groupDepth of the groups nested in group, 0 without one.
int deepestNested(const Sequence& group) {
  int deepest = 0;
  for (const std::unique_ptr<Element>& child : group.children) {
    if (const Sequence* nested = dynamic_cast<const Sequence*>(child.get())) {
      deepest = std::max({deepest, nested->groupDepth, deepestNested(*nested)});
    }
  }
  return deepest;
}

// What a new parse of the group's text would give: fresh walk state, groupDepth moved by delta,
// typeDepth the parser's.
void resetForWalk(Element& element, int delta, int typeDepth) {
  element.empty = true;
  element.opened = false;
  element.mark = 0;
  element.attributes.clear();
  element.data.clear();
  element.groupDepth += delta;
  element.typeDepth = typeDepth;
  if (Sequence* group = dynamic_cast<Sequence*>(&element)) {
    group->counter = 0;
    for (const std::unique_ptr<Element>& child : group->children) {
      if (dynamic_cast<Sequence*>(child.get()) != nullptr) child->name.clear();
      resetForWalk(*child, delta, typeDepth);
    }
  }
}

// Clears a flag when the walk that set it ends, by return or by exception.
class WalkingFlag {
 public:
  explicit WalkingFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~WalkingFlag() { flag_ = false; }
  WalkingFlag(const WalkingFlag&) = delete;
  WalkingFlag& operator=(const WalkingFlag&) = delete;

 private:
  bool& flag_;
};

}  // namespace

ElementParser::Parsed* ElementParser::reusable(std::string_view text) {
  const auto found = parsed_.find(std::string(text));
  if (found == parsed_.end() || found->second.walking) return nullptr;
  Parsed& parsed = found->second;
  const int delta = groupDepth_ - parsed.entryDepth;
  // A nested group is opened at its enclosing group's depth: a new parse would refuse it there.
  if (parsed.deepestNested > 0 && parsed.deepestNested + delta - 1 + typeDepth_ >= kMaxNesting) {
    return nullptr;
  }
  return &parsed;
}

int ElementParser::walkAgain(Parsed& parsed, const std::string& name) {
  resetForWalk(*parsed.group, groupDepth_ - parsed.entryDepth, typeDepth_);
  parsed.deepestNested += parsed.deepestNested > 0 ? groupDepth_ - parsed.entryDepth : 0;
  parsed.entryDepth = groupDepth_;
  parsed.group->name = name;
  const WalkingFlag walking(parsed.walking);
  ++groupDepth_;
  const int result = walk(*parsed.group);
  --groupDepth_;
  return result < 0 ? kGroupError : result;
}

// A model that occurs once (a message structure, most segments) is not worth its memory.
void ElementParser::keep(std::string_view text, std::unique_ptr<Element> group, int entryDepth) {
  if (parsedOnce_.insert(std::hash<std::string_view>()(text)).second) return;
  std::unique_ptr<Sequence> kept(static_cast<Sequence*>(group.release()));
  const int deepest = deepestNested(*kept);
  parsed_.emplace(std::string(text), Parsed{std::move(kept), entryDepth, deepest});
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
  if (Sequence* group = dynamic_cast<Sequence*>(&child)) {
    Sequence& nested = *group;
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
  return std::string(text_.substr(start, position_ - start));
}

bool ElementParser::tooDeep() const { return groupDepth_ + typeDepth_ >= kMaxNesting; }

bool HL7Dictionary::load(std::istream& in) {
  if (loaded_) return true;
  if (in.fail() || in.rdbuf() == nullptr) return false;
  std::size_t budget = kMaxDictionarySize;
  std::string line;
  bool stored = true;
  LineEnd end = LineEnd::kLineFeed;
  while (stored && end == LineEnd::kLineFeed) {
    end = readLine(*in.rdbuf(), line, budget);
    if (end == LineEnd::kBeyondBounds) {
      stored = false;
    } else {
      if (end == LineEnd::kLineFeed && !line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && !storeLine(line)) stored = false;
    }
  }
  index();
  loaded_ = stored;
  return loaded_;
}

bool HL7Dictionary::load(const std::string& fileName) {
  if (loaded_) return true;
  std::ifstream file(fileName);
  loaded_ = load(file);
  return loaded_;
}

bool HL7Dictionary::loaded() const { return loaded_; }

std::string_view HL7Dictionary::model(std::string_view name) const {
  const Entry* entry = find(name);
  return entry != nullptr ? modelOf(*entry) : std::string_view();
}

std::string_view HL7Dictionary::model(std::string_view name, std::string& attributes) const {
  const Entry* entry = find(name);
  if (entry == nullptr) return std::string_view();
  attributes = attributesOf(*entry);
  return modelOf(*entry);
}

// Name, blank, content model up to the next blank, then attribute text to the end of the line.
bool HL7Dictionary::storeLine(const std::string& line) {
  const std::size_t nameEnd = line.find(' ');
  if (nameEnd == std::string::npos) return false;
  const std::string_view text = line;
  const std::size_t modelStart = nameEnd + 1;
  const std::size_t modelEnd = text.find(' ', modelStart);
  const std::string_view attributes = modelEnd != std::string::npos && modelEnd + 1 < text.size()
                                          ? text.substr(modelEnd + 1)
                                          : std::string_view();
  addEntry(text.substr(0, nameEnd), text.substr(modelStart, modelEnd - modelStart), attributes);
  return true;
}

void HL7Dictionary::addEntry(std::string_view name, std::string_view model,
                             std::string_view attributes) {
  entries_.push_back(
      {static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(name.size()),
       static_cast<std::uint32_t>(model.size()), static_cast<std::uint32_t>(attributes.size())});
  texts_.append(name).append(model).append(attributes);
}

// The first line for a name sets its model, the first line with attribute text its attributes:
// a sort that keeps the order of lines, then one entry per name.
void HL7Dictionary::index() {
  const auto byName = [this](const Entry& a, const Entry& b) { return nameOf(a) < nameOf(b); };
  std::stable_sort(entries_.begin(), entries_.end(), byName);
  std::vector<Entry> merged;
  merged.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size();) {
    std::size_t next = i + 1;
    while (next < entries_.size() && nameOf(entries_[next]) == nameOf(entries_[i])) ++next;
    Entry first = entries_[i];
    if (first.attributesSize == 0) {
      for (std::size_t later = i + 1; later < next; ++later) {
        if (entries_[later].attributesSize == 0) continue;
        const std::string joined = std::string(nameOf(first)) + std::string(modelOf(first)) +
                                   std::string(attributesOf(entries_[later]));
        first = {static_cast<std::uint32_t>(texts_.size()), first.nameSize, first.modelSize,
                 entries_[later].attributesSize};
        texts_ += joined;
        break;
      }
    }
    merged.push_back(first);
    i = next;
  }
  merged.shrink_to_fit();
  entries_ = std::move(merged);
  texts_.shrink_to_fit();
  std::size_t size = 1;
  while (size < entries_.size() + entries_.size() / 2 + 1) size *= 2;  // at most two thirds full
  slots_.assign(size, 0);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::size_t slot = nameHash(nameOf(entries_[i])) & (size - 1);
    while (slots_[slot] != 0) slot = (slot + 1) & (size - 1);
    slots_[slot] = static_cast<std::uint32_t>(i + 1);
  }
}

std::string_view HL7Dictionary::nameOf(const Entry& entry) const {
  return std::string_view(texts_).substr(entry.offset, entry.nameSize);
}

std::string_view HL7Dictionary::modelOf(const Entry& entry) const {
  return std::string_view(texts_).substr(entry.offset + entry.nameSize, entry.modelSize);
}

std::string_view HL7Dictionary::attributesOf(const Entry& entry) const {
  return std::string_view(texts_).substr(entry.offset + entry.nameSize + entry.modelSize,
                                         entry.attributesSize);
}

const HL7Dictionary::Entry* HL7Dictionary::find(std::string_view name) const {
  if (!loaded_ || slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = nameHash(name) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
    const Entry& entry = entries_[slots_[slot] - 1];
    if (nameOf(entry) == name) return &entry;
  }
  return nullptr;
}

}  // namespace hl7
