// Parsing and walking content models, and reading the dictionary file.
#include "hl7/dictionary.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <new>

namespace hl7 {

namespace {

const char kNameCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-";
const char kUnnamedGroup[] = "@@@UNNAMED@@@";

// Looked up once per character of every model parsed: a table.
bool isNameCharacter(char c) {
  // Built on the first call and kept for the life of the process; C++ runs this initialisation
  // once even when several threads arrive together.
  static const std::array<bool, 256> table = [] {
    std::array<bool, 256> built{};
    for (const char* name = kNameCharacters; *name != '\0'; ++name) {
      built[static_cast<unsigned char>(*name)] = true;
    }
    return built;
  }();
  // The cast keeps a byte of 0x80 or more from becoming a negative index where char is signed.
  return table[static_cast<unsigned char>(c)];
}

// FNV-1a over the name's bytes.
std::size_t nameHash(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (const char c : name) {
    // Without the cast a signed char of 0x80 or more would be sign-extended and flip the upper
    // hash bits as well. The multiplication wraps modulo 2^32, as FNV-1a needs.
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

// Narrower than isNameCharacter: a digit, '.' or '-' may continue a name but not start it, so
// OBX.5 passes and 5.OBX does not.
bool startsName(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// kLineFeed means another line may follow, kEndOfText ends the reading normally, and kBeyondBounds
// makes the whole load fail.
enum class LineEnd { kLineFeed, kEndOfText, kBeyondBounds };

// One line without its LF into line, never more than kMaxDictionaryLine bytes nor more than
// budget, the bytes that the text may still take.
LineEnd readLine(std::streambuf& in, std::string& line, std::size_t& budget) {
  line.clear();
  for (int c = in.sbumpc(); c != std::char_traits<char>::eof(); c = in.sbumpc()) {
    // Tested only once a further byte has arrived, so a text that uses up its budget exactly still
    // ends as kEndOfText. Line feeds count against the budget too.
    if (budget == 0) return LineEnd::kBeyondBounds;
    --budget;
    if (c == '\n') return LineEnd::kLineFeed;
    // The line feed is tested first, so a line of exactly kMaxDictionaryLine bytes is still
    // accepted; one byte more is not.
    if (line.size() == kMaxDictionaryLine) return LineEnd::kBeyondBounds;
    line += static_cast<char>(c);
  }
  return LineEnd::kEndOfText;
}

bool isWhiteSpace(char c) { return c == ' ' || c == '\t'; }

bool endsName(char c) { return c == ' ' || c == ',' || c == ')'; }

bool isElementNameText(std::string_view name) {
  return !name.empty() && startsName(name[0]) &&
         std::all_of(name.begin(), name.end(), isNameCharacter);
}

// The entry of a name the dictionary does not hold: no model, nothing to walk.
const DictionaryEntry& absentEntry() {
  // Both objects are static because resolve keeps the address of the absent entry inside parsed
  // models.
  static const ParsedModel nothing;
  static const DictionaryEntry absent{std::string_view(), std::string_view(), std::string_view(),
                                      &nothing};
  return absent;
}

}  // namespace

bool isElementName(const std::string& name) { return isElementNameText(name); }

// Looks at the first character that is no blank or tab and at nothing else: "(A" counts as a group
// here though ModelReader refuses it.
bool isGroupModel(std::string_view model) {
  const auto first = std::find_if_not(model.begin(), model.end(), isWhiteSpace);
  return first != model.end() && *first == '(';
}

// Copies the name alone; modifiers, entry, attributes, data and walk state are left at their
// defaults.
Element::Element(const Element& other) : name(other.name) {}

std::string Element::typeName() const { return "Element"; }

std::string Sequence::typeName() const { return "Sequence"; }

namespace {

// Reads a content model's text into a ParsedModel, as parse reads it, without walking it.
class ModelReader {
 public:
  explicit ModelReader(std::string_view text) : text_(text) {}

  // Three outcomes by first character: "%ST" becomes a type reference with top.name "ST", "%ST)" a
  // bad one, and "(A,B?)" is read as a group. Any other text comes back with the form of a default
  // ParsedModel.
  ParsedModel read() {
    ParsedModel model;
    skipWhiteSpace();
    if (!atEnd() && current() == '%') {
      ++position_;
      model.top.name = collectName();
      model.form = atEnd() || current() == ' ' ? ParsedModel::Form::kTypeReference
                                               : ParsedModel::Form::kBadTypeReference;
      return model;
    }
    if (atEnd() || current() != '(') return model;
    ++position_;
    model.top.group = true;
    const int result = readGroup(model.top, 0);
    if (result < 0) {
      model.form = ParsedModel::Form::kBadGroup;
      return model;
    }
    model.form = ParsedModel::Form::kGroup;
    // For "(A)x" the group itself is sound, so walkModel still sends its events to the handler and
    // only then answers kGroupError.
    model.walkedThenRefused = result == kTrailingText;
    model.deepestNested = deepest_;
    // These counts size the arrays that Particles allocates, and each slot handed out below stays
    // under them.
    model.elements = elements_;
    model.groups = groups_;
    return model;
  }

 private:
  // Positive, so that it differs from success (0) and from the negative error codes.
  static constexpr int kTrailingText = 1;

  // The opening parenthesis has been read: the particles up to ")" and the group's modifier.
  // kTrailingText when what follows the group is no model.
  int readGroup(ParsedModel::Particle& group, int depth) {
    group.depth = depth;
    for (;;) {
      // A particle is required after "(" and after each comma, so "()" and "(A,)" are syntax
      // errors and a group that was read has at least one child.
      const int particle = readParticle(group, depth);
      if (particle < 0) return particle;
      skipWhiteSpace();
      if (atEnd() || (current() != ',' && current() != ')')) return kSyntaxError;
      const bool closed = current() == ')';
      ++position_;
      if (closed) break;
    }
    // The modifier must touch the parenthesis: in "(A) ?" the question mark is found after the
    // blank and counts as trailing text.
    readModifier(group);
    skipWhiteSpace();
    // The delimiter is not consumed: for a nested group it belongs to the enclosing readGroup,
    // which decides by it whether to go on.
    if (atEnd() || current() == ')' || current() == ',') return 0;
    return kTrailingText;
  }

  int readParticle(ParsedModel::Particle& group, int depth) {
    skipWhiteSpace();
    if (atEnd()) return kSyntaxError;
    if (current() == '(') {
      // Nested at any depth of the walk, this deep always is too deep.
      if (depth + 1 >= kMaxNesting) return kNestingTooDeep;
      ++position_;
      ParsedModel::Particle nested;
      nested.group = true;
      // Numbered before its content is read, so outer groups get lower slots than those inside
      // them. "((A),(B,(C)))" gives the groups slots 0, 1 and 2, the elements A, B and C slots 0,
      // 1 and 2, and a deepest_ of 2.
      nested.slot = groups_++;
      deepest_ = std::max(deepest_, depth + 1);
      const int result = readGroup(nested, depth + 1);
      // A nested group's trailing text is read by the enclosing group, which refuses it.
      if (result < 0) return result;
      if (result == kTrailingText) return kSyntaxError;
      group.children.push_back(std::move(nested));
      return 0;
    }
    if (current() != '#' && !isNameCharacter(current())) return kSyntaxError;
    // A leading '#' is dropped, so "#PCDATA" is stored as PCDATA. A '#' with no name behind it
    // fails the name check below.
    if (current() == '#') ++position_;
    ParsedModel::Particle element;
    element.name = collectName();
    if (!isElementNameText(element.name)) return kSyntaxError;
    // A name without a modifier must be followed by a blank, a comma or ")"; one with a modifier
    // has its follower checked in readGroup.
    if (!readModifier(element) && (atEnd() || !endsName(current()))) return kSyntaxError;
    element.depth = depth;
    element.slot = elements_++;
    group.children.push_back(std::move(element));
    return 0;
  }

  // Takes at most one character. In "A+?" the '+' is used, and readGroup then refuses the '?' as
  // neither comma nor parenthesis.
  bool readModifier(ParsedModel::Particle& particle) {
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

  // Must be asked before current(), which reads the text without a bounds check.
  bool atEnd() const { return position_ >= text_.size(); }
  char current() const { return text_[position_]; }
  void skipWhiteSpace() {
    while (!atEnd() && isWhiteSpace(current())) ++position_;
  }
  std::string_view collectName() {
    const std::size_t start = position_;
    while (!atEnd() && isNameCharacter(current())) ++position_;
    return text_.substr(start, position_ - start);
  }

  std::string_view text_;
  std::size_t position_ = 0;
  int deepest_ = 0;
  int elements_ = 0;
  int groups_ = 0;
};

// A particle's walk state as a new parse makes it; its name, entry and modifiers stay as made.
void prepare(Element& element, int groupDepth, int typeDepth) {
  element.groupDepth = groupDepth;
  element.typeDepth = typeDepth;
  element.mark = 0;
  element.empty = true;
  element.opened = false;
  // Particles are reused from walk to walk, so text left by an earlier message would otherwise
  // show up in this one.
  element.attributes.clear();
  element.data.clear();
}

// What a particle of the model is, whatever the walk.
void makeParticle(Element& element, const ParsedModel::Particle& particle) {
  element.repeatable = particle.repeatable;
  element.optional = particle.optional;
  // The element gets its own copy of the name and does not depend on the model's text.
  element.name.assign(particle.name.data(), particle.name.size());
  element.entry = particle.entry;
}

}  // namespace

ParsedModel ParsedModel::read(std::string_view text) { return ModelReader(text).read(); }

// The handler is not owned and must outlive its use here. Until one is set, both parse overloads
// return kHandlerError.
void ElementParser::setHandler(ContentHandler* handler) { handler_ = handler; }

int ElementParser::parse(std::string_view text, const std::string& name) {
  if (handler_ == nullptr) return kHandlerError;
  if (tooDeep()) return kNestingTooDeep;
  // The temporary model lives until the walk returns. Its names are not resolved to dictionary
  // entries, unlike those of a model that readModels has prepared.
  return walkModel(ParsedModel::read(text), name);
}

int ElementParser::parse(const DictionaryEntry& entry, std::string_view name) {
  if (handler_ == nullptr) return kHandlerError;
  if (tooDeep()) return kNestingTooDeep;
  // No text is read here: the entry carries the model parsed when the dictionary was loaded. The
  // absent entry has a model too, so the pointer can be followed for unknown names.
  return walkModel(*entry.parsed, name);
}

// A type reference makes one particle, the type.
ElementParser::Particles::Particles(const ParsedModel& model)
    : groups(new Sequence[static_cast<std::size_t>(model.groups) + 1]),
      elements(new Element[std::max(static_cast<std::size_t>(model.elements), std::size_t{1})]) {
  // ModelReader counts no elements for a type reference, yet the type needs elements[0]; hence the
  // minimum of one in the allocation above.
  if (model.form == ParsedModel::Form::kTypeReference) {
    makeParticle(elements[0], model.top);
    return;
  }
  makeParticle(groups[0], model.top);
  makeChildren(model.top);
}

void ElementParser::Particles::makeChildren(const ParsedModel::Particle& group) {
  for (const ParsedModel::Particle& child : group.children) {
    if (child.group) {
      // Index 0 of groups is the top group, so a nested group with slot n sits at n + 1. walk and
      // prepareChildren rely on the same shift.
      Sequence& nested = groups[static_cast<std::size_t>(child.slot) + 1];
      makeParticle(nested, child);
      nested.name = kUnnamedGroup;
      makeChildren(child);
    } else {
      makeParticle(elements[static_cast<std::size_t>(child.slot)], child);
    }
  }
}

// Marks a model's particles as walked for as long as the walk lasts.
class ElementParser::Taken {
 public:
  // The destructor clears the flag on every way out, an exception from the handler included;
  // otherwise the set would count as busy and not be picked again.
  explicit Taken(Particles& particles) : particles_(particles) { particles_.walking = true; }
  ~Taken() { particles_.walking = false; }
  Taken(const Taken&) = delete;
  Taken& operator=(const Taken&) = delete;

 private:
  Particles& particles_;
};

ElementParser::~ElementParser() {
  // The borrowed cache returns to the dictionary it came from, which therefore must outlive this
  // parser.
  if (cache_) cacheOwner_->giveBack(std::move(cache_));
}

ElementParser::Particles& ElementParser::particlesFor(const ParsedModel& model) {
  if (model.dictionary == nullptr) {
    unkept_ = std::make_unique<Particles>(model);  // a model read from text is read anew each time
    return *unkept_;
  }
  // A cache stays with the parser until a model of another dictionary arrives, so successive
  // parses with one dictionary take its lock once. Places count within one dictionary, which is
  // why a cache cannot serve another.
  if (cacheOwner_ != model.dictionary) {
    if (cache_) cacheOwner_->giveBack(std::move(cache_));
    cache_ = model.dictionary->takeCache();
    cacheOwner_ = model.dictionary;
  }
  if (cache_->sets.size() <= model.place) cache_->sets.resize(model.place + 1);
  std::vector<std::unique_ptr<Particles>>& sets = cache_->sets[model.place];
  // A model that contains itself finds its first set walking and needs another, since the outer
  // walk still uses its state. Nested twice, it leaves two sets in the cache, and later walks
  // reuse both.
  if (!sets.empty() && !sets.front()->walking) return *sets.front();  // not walked inside itself
  for (const std::unique_ptr<Particles>& set : sets) {
    if (!set->walking) return *set;
  }
  sets.push_back(std::make_unique<Particles>(model));
  return *sets.back();
}

int ElementParser::walkModel(const ParsedModel& model, std::string_view name) {
  switch (model.form) {
    case ParsedModel::Form::kNotAModel:
      return kNotAModel;
    case ParsedModel::Form::kBadTypeReference:
      return kSyntaxError;
    case ParsedModel::Form::kTypeReference:
      return walkTypeReference(model);
    case ParsedModel::Form::kBadGroup:
      return kGroupError;
    case ParsedModel::Form::kGroup:
      break;
  }
  // A nested group is opened at its enclosing group's depth: a parse here would refuse it.
  if (model.deepestNested > 0 && groupDepth_ + model.deepestNested + typeDepth_ >= kMaxNesting) {
    return kGroupError;
  }
  std::unique_ptr<Particles> ownUnkept;  // a walk inside this one may read another text
  Particles& particles = particlesFor(model);
  // Only the ownership moves, the object stays where it is, so particles remains valid when an
  // inner parse replaces unkept_.
  if (&particles == unkept_.get()) ownUnkept = std::move(unkept_);
  // Declared after ownUnkept so that it is destroyed first: its destructor still writes to the
  // particles.
  const Taken taken(particles);
  ++groupDepth_;
  Sequence& top = particles.groups[0];
  prepare(top, groupDepth_, typeDepth_);
  // A reused set carries the name of its previous parse; the copy is skipped when that is the
  // same.
  if (top.name != name) top.name.assign(name.data(), name.size());
  top.counter = 0;
  prepareChildren(model.top, particles, groupDepth_);
  const int result = walk(model.top, top, particles);
  --groupDepth_;
  // Any error from inside, the handler's own codes included, reaches the caller as kGroupError.
  return result < 0 || model.walkedThenRefused ? kGroupError : result;
}

// Every particle of a parse made at once, as a new parse makes them: their state lasts for the
// whole parse, over every pass of every group.
void ElementParser::prepareChildren(const ParsedModel::Particle& group, Particles& particles,
                                    int topDepth) {
  for (const ParsedModel::Particle& child : group.children) {
    if (child.group) {
      Sequence& nested = particles.groups[static_cast<std::size_t>(child.slot) + 1];
      // Depths in the model count from its top group. With topDepth 3, "(A,(B))" puts A at 3, and
      // the nested group and B at 4.
      prepare(nested, topDepth + child.depth, typeDepth_);
      nested.counter = 0;
      prepareChildren(child, particles, topDepth);
    } else {
      prepare(particles.elements[static_cast<std::size_t>(child.slot)], topDepth + child.depth,
              typeDepth_);
    }
  }
}

int ElementParser::walkTypeReference(const ParsedModel& reference) {
  std::unique_ptr<Particles> ownUnkept;  // a walk inside this one may read another text
  Particles& particles = particlesFor(reference);
  if (&particles == unkept_.get()) ownUnkept = std::move(unkept_);
  const Taken taken(particles);
  Element& type = particles.elements[0];
  prepare(type, groupDepth_, typeDepth_);
  // Raised around both handler calls, so that a parse started from within them counts as one type
  // deeper; the type itself keeps the depth outside.
  ++typeDepth_;
  const int result = handler_->startComplexType(type);
  // Called even when startComplexType failed, unlike endSequence, which an error in walk skips.
  // The result is passed on as it is, not turned into kGroupError.
  handler_->endComplexType(type);
  --typeDepth_;
  return result;
}

int ElementParser::walk(const ParsedModel::Particle& group, Sequence& sequence,
                        Particles& particles) {
  handler_->startSequence(sequence);
  int accumulated = 0;
  bool anotherPass = true;
  while (anotherPass) {
    bool found = false;
    for (const ParsedModel::Particle& child : group.children) {
      int result;
      if (child.group) {
        Sequence& nested = particles.groups[static_cast<std::size_t>(child.slot) + 1];
        // Put back when it differs, so that a name set during an earlier pass or walk does not
        // carry over.
        if (nested.name != kUnnamedGroup) nested.name = kUnnamedGroup;
        result = walk(child, nested, particles);
        if (result >= 0 && (result & kContentFound)) nested.empty = false;
      } else {
        result = walkElement(particles.elements[static_cast<std::size_t>(child.slot)]);
      }
      if (result < 0) return result;
      if (result & kContentFound) found = true;
      accumulated |= result;
    }
    if (found) sequence.empty = false;
    anotherPass = false;
    if (sequence.repeatable && (accumulated & kFurtherOccurrence)) {
      // The bit is cleared so that the next pass must report it anew, and so that an enclosing
      // group is not told of repetitions handled here. A group that is not repeatable leaves it
      // set, which lets a repeatable group around it go round again.
      accumulated &= ~kFurtherOccurrence;
      // A pass that found nothing ends the loop even if more was announced; otherwise it could
      // repeat forever without progress.
      anotherPass = found;
    }
  }
  handler_->endSequence(sequence);
  return accumulated;
}

int ElementParser::walkElement(Element& element) {
  int combined = 0;
  int result = 0;
  // The handler is asked at least once, even for an optional element, and gets the same Element
  // each time. The loop tests the last result, because combined keeps the bit once it was set.
  do {
    result = handler_->startElement(element);
    if (result < 0) return result;
    if (result & kContentFound) element.empty = false;
    combined |= result;
  } while (element.repeatable && (result & kFurtherOccurrence));
  return combined;
}

bool HL7Dictionary::load(std::istream& in) {
  // A loaded dictionary is not replaced: a second load reads nothing and reports success.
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
      // Takes the CR of a CRLF ending. A last line without a line feed is stored as well, but
      // keeps a CR if it has one.
      if (end == LineEnd::kLineFeed && !line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && !storeLine(line)) stored = false;
    }
  }
  // Runs while loaded_ is still false, and after a refused line too; find hides the entries until
  // loaded_ is true. An empty text loads as a dictionary without entries.
  index();
  loaded_ = stored;
  return loaded_;
}

bool HL7Dictionary::load(const std::string& fileName) {
  if (loaded_) return true;
  std::ifstream file(fileName);
  // A file that could not be opened leaves the stream failed, which the other overload turns into
  // false.
  loaded_ = load(file);
  return loaded_;
}

bool HL7Dictionary::loaded() const { return loaded_; }

HL7Dictionary::HL7Dictionary() = default;
HL7Dictionary::~HL7Dictionary() = default;

// Once loaded, a dictionary's models never change: what is made of them stays valid. Not
// std::call_once: make may throw std::bad_alloc, which must not unwind through the C library's
// once (glibc then aborts); the next call makes it again.
const DictionaryCompanion* HL7Dictionary::companion(MakeCompanion make) const {
  if (!loaded_) return nullptr;
  // The acquire pairs with the release store below: a thread that sees true also sees companion_
  // and companionMaker_ complete, without taking the lock.
  if (!companionMade_.load(std::memory_order_acquire)) {
    const std::lock_guard<std::mutex> lock(companionMutex_);
    // Asked again because another thread may have finished while this one waited; the mutex gives
    // the ordering, so relaxed is enough.
    if (!companionMade_.load(std::memory_order_relaxed)) {
      // Runs with the mutex held, so make must not call companion on the same dictionary: it would
      // deadlock.
      companion_ = make(*this);
      companionMaker_ = make;
      companionMade_.store(true, std::memory_order_release);
    }
  }
  // There is one companion per dictionary, that of the first make to succeed; a caller with a
  // different make gets null.
  return companionMaker_ == make ? companion_.get() : nullptr;
}

std::string_view HL7Dictionary::model(std::string_view name) const {
  const Entry* entry = find(name);
  return entry != nullptr ? modelOf(*entry) : std::string_view();
}

std::string_view HL7Dictionary::model(std::string_view name, std::string& attributes) const {
  const Entry* entry = find(name);
  // For an unknown name attributes keeps its former content; a known name without attribute text
  // empties it.
  if (entry == nullptr) return std::string_view();
  attributes = attributesOf(*entry);
  return modelOf(*entry);
}

// Name, blank, content model up to the next blank, then attribute text to the end of the line.
bool HL7Dictionary::storeLine(const std::string& line) {
  const std::size_t nameEnd = line.find(' ');
  // One line without a blank makes the whole load fail.
  if (nameEnd == std::string::npos) return false;
  const std::string_view text = line;
  const std::size_t modelStart = nameEnd + 1;
  // A model cannot hold blanks: "X (A, B)" gives the model "(A," and the attributes "B)". With no
  // second blank the length below is huge and substr cuts it to the rest of the line.
  const std::size_t modelEnd = text.find(' ', modelStart);
  const std::string_view attributes = modelEnd != std::string::npos && modelEnd + 1 < text.size()
                                          ? text.substr(modelEnd + 1)
                                          : std::string_view();
  addEntry(text.substr(0, nameEnd), text.substr(modelStart, modelEnd - modelStart), attributes);
  return true;
}

void HL7Dictionary::addEntry(std::string_view name, std::string_view model,
                             std::string_view attributes) {
  // Offsets rather than views, since texts_ may move as it grows. With 100 bytes in texts_, "AB
  // (C) x" is stored as {100, 2, 3, 1}: the model starts at 102, the attributes at 105. The offset
  // must be taken before the append.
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
        // An entry's three texts must lie side by side, so they are written again at the end. "N
        // (A)" followed by "N (B) t" yields the model "(A)" with the attributes "t". The copy
        // comes first because the views point into texts_, which the append may move.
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
  // The last change to texts_: readModels stores views into it, which a later move would leave
  // dangling.
  texts_.shrink_to_fit();
  std::size_t size = 1;
  while (size < entries_.size() + entries_.size() / 2 + 1) size *= 2;  // at most two thirds full
  // A power of two lets a mask replace the remainder, and at least one slot stays free, which ends
  // each search. Ten entries get 16 slots.
  slots_.assign(size, 0);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::size_t slot = nameHash(nameOf(entries_[i])) & (size - 1);
    while (slots_[slot] != 0) slot = (slot + 1) & (size - 1);
    // Stored plus one, so that 0 can mark a free slot.
    slots_[slot] = static_cast<std::uint32_t>(i + 1);
  }
  readModels();
}

// Every model read once, its names resolved to their entries: no walk reads a text or looks a
// name up again.
void HL7Dictionary::readModels() {
  models_.clear();
  models_.reserve(entries_.size());
  for (const Entry& stored : entries_) {
    models_.push_back(ParsedModel::read(modelOf(stored)));
    // Models point back at this object and at each other's entries, so a dictionary must stay at
    // its address. place is the model's index and selects its particle sets in a cache.
    models_.back().dictionary = this;
    models_.back().place = models_.size() - 1;
  }
  resolved_.clear();
  resolved_.reserve(entries_.size());
  // Starts once models_ is complete, as a later reallocation would invalidate the addresses taken
  // here. The names are resolved last for the same reason, since they point into resolved_.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    resolved_.push_back(
        {nameOf(entries_[i]), modelOf(entries_[i]), attributesOf(entries_[i]), &models_[i]});
  }
  for (ParsedModel& model : models_) {
    if (model.form == ParsedModel::Form::kTypeReference) {
      // Types are stored under their name with the percent sign, which the reader removed: the
      // reference "%ST" looks for the line named "%ST".
      model.top.entry = resolve("%" + std::string(model.top.name));
    } else if (model.form == ParsedModel::Form::kGroup) {
      resolve(model.top);
    }
  }
}

void HL7Dictionary::resolve(ParsedModel::Particle& particle) const {
  for (ParsedModel::Particle& child : particle.children) {
    if (child.group) {
      resolve(child);
    } else {
      child.entry = resolve(child.name);
    }
  }
}

const DictionaryEntry* HL7Dictionary::resolve(std::string_view name) const {
  // Not find, which answers null until loaded_ is set, and that happens only after index has
  // returned.
  const Entry* stored = findStored(name);
  // resolved_ runs parallel to entries_, so the position in one is the position in the other. An
  // unknown name gives the absent entry, not null.
  return stored != nullptr ? &resolved_[static_cast<std::size_t>(stored - entries_.data())]
                           : &absentEntry();
}

std::string_view HL7Dictionary::nameOf(const Entry& entry) const {
  // substr is taken on a view; on the string itself it would make a temporary, and the returned
  // view would dangle.
  return std::string_view(texts_).substr(entry.offset, entry.nameSize);
}

std::string_view HL7Dictionary::modelOf(const Entry& entry) const {
  return std::string_view(texts_).substr(entry.offset + entry.nameSize, entry.modelSize);
}

std::string_view HL7Dictionary::attributesOf(const Entry& entry) const {
  return std::string_view(texts_).substr(entry.offset + entry.nameSize + entry.modelSize,
                                         entry.attributesSize);
}

std::unique_ptr<ElementParser::ParticleCache> HL7Dictionary::takeCache() const {
  const std::lock_guard<std::mutex> lock(cachesMutex_);
  if (caches_.empty()) return std::make_unique<ParticleCache>();
  // The cache leaves the list, so one parser at a time owns it and can set its walking flags
  // without a lock.
  std::unique_ptr<ParticleCache> cache = std::move(caches_.back());
  caches_.pop_back();
  return cache;
}

// noexcept because the destructor of ElementParser calls it.
void HL7Dictionary::giveBack(std::unique_ptr<ParticleCache> cache) const noexcept {
  constexpr std::size_t kCachesKept = 64;  // beyond, a burst of conversions leaves its caches
  const std::lock_guard<std::mutex> lock(cachesMutex_);
  if (caches_.size() >= kCachesKept) return;
  try {
    caches_.push_back(std::move(cache));
  } catch (const std::bad_alloc&) {
    // no room to keep it: released here, as beyond kCachesKept
  }
}

const DictionaryEntry& HL7Dictionary::entry(std::string_view name) const {
  const Entry* stored = find(name);
  return stored != nullptr ? resolved_[static_cast<std::size_t>(stored - entries_.data())]
                           : absentEntry();
}

const HL7Dictionary::Entry* HL7Dictionary::find(std::string_view name) const {
  return loaded_ ? findStored(name) : nullptr;
}

const HL7Dictionary::Entry* HL7Dictionary::findStored(std::string_view name) const {
  // With no slots the mask below would wrap round to the largest size_t and the loop would read
  // outside the table.
  if (slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = nameHash(name) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
    const Entry& entry = entries_[slots_[slot] - 1];
    // Different names can share a slot or a hash, so the full name decides.
    if (nameOf(entry) == name) return &entry;
  }
  return nullptr;
}

}  // namespace hl7
