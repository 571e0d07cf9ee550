// Content models of the converter's dictionary: particles, the parser that walks them, the file.
#ifndef HL7XML_HL7_DICTIONARY_H_
#define HL7XML_HL7_DICTIONARY_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace hl7 {

// Result bits of a walk, as far as the parser reads them.
enum : int {
  kContentFound = 1,
  kFurtherOccurrence = 2,
};

// Error codes of parse; the handler's own errors (negative) pass through the walk unchanged.
enum : int {
  kHandlerError = -1,
  kSyntaxError = -2,     // bad character, or end of text inside a group
  kGroupError = -3,      // a group failed to parse or its walk failed
  kNestingTooDeep = -4,  // content models nest beyond kMaxNesting (a type that refers to itself)
  kNotAModel = -5,       // empty, or neither a type reference nor a group
};

// Groups and type references open at once, over all parse calls in progress.
constexpr int kMaxNesting = 64;

// A dictionary is a file of at most 16 MiB and lines of at most 1 MiB: larger, it is no
// dictionary, and its models would take many times its size in memory.
constexpr std::size_t kMaxDictionarySize = std::size_t{16} << 20;
constexpr std::size_t kMaxDictionaryLine = std::size_t{1} << 20;

// A name that an element may have: a letter or "_", then letters, digits, ".", "_" and "-".
bool isElementName(const std::string& name);
// A content model that opens with a group (blanks before it allowed), as every message structure's
// does.
bool isGroupModel(std::string_view model);

struct DictionaryEntry;
class HL7Dictionary;

// What a user of a loaded dictionary makes of its models once and keeps with it for the users
// after it; the dictionary only stores it, and destroys it with itself.
class DictionaryCompanion {
 public:
  virtual ~DictionaryCompanion() = default;
};

// One particle of a content model. A copy carries the name only; every other field of the copy
// starts at its initial value.
class Element {
 public:
  Element() = default;
  Element(const Element& other);
  Element& operator=(const Element&) = delete;
  virtual ~Element() = default;

  virtual std::string typeName() const;  // "Element"

  bool repeatable = false;
  bool optional = false;
  int groupDepth = 0;
  int typeDepth = 0;
  int mark = 0;
  bool empty = true;
  bool opened = false;
  std::string attributes;
  std::string data;
  std::string name;
  // The dictionary entry of the name (of "%" and the name for a type reference), when the model
  // came from a loaded dictionary: the handler need not look the name up. Not owned.
  const DictionaryEntry* entry = nullptr;
};

// A parenthesised group; owns its children.
class Sequence : public Element {
 public:
  Sequence() = default;
  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;

  std::string typeName() const override;  // "Sequence"

  std::vector<std::unique_ptr<Element>> children;
  int counter = 0;
};

// A content model read once: what parse makes of its text before any walk. The particles name
// their dictionary entries when the model is an entry's; immutable, so one model serves every
// walk of a loaded dictionary, on any thread.
struct ParsedModel {
  struct Particle {
    std::string_view name;                   // empty for a group; a view of the model text
    const DictionaryEntry* entry = nullptr;  // of the name; null when not resolved
    bool group = false;
    bool repeatable = false;
    bool optional = false;
    int depth = 0;  // the groups around it in the model, 0 in the top group (a group: its own)
    int slot = 0;   // its place among the model's elements, or among its nested groups
    std::vector<Particle> children;  // a group's
  };
  enum class Form { kNotAModel, kTypeReference, kBadTypeReference, kGroup, kBadGroup };

  // What parse makes of text; the particles resolve no entries.
  static ParsedModel read(std::string_view text);

  Form form = Form::kNotAModel;
  Particle top;                    // the top group, or the type reference (its name and entry)
  bool walkedThenRefused = false;  // text after the top group that is no model: walked, then -3
  int deepestNested = 0;           // the largest depth of a nested group, 0 without one
  int elements = 0;                // the named particles of the model
  int groups = 0;                  // its nested groups
  const HL7Dictionary* dictionary = nullptr;  // whose entry's model this is; null for a text's
  std::size_t place = 0;                      // the entry's place there
};

// An entry of a loaded dictionary: views of its texts, and its model read once.
struct DictionaryEntry {
  std::string_view name;
  std::string_view model;
  std::string_view attributes;
  const ParsedModel* parsed;
};

// Receives the walk's events; a negative result stops the walk.
class ContentHandler {
 public:
  virtual ~ContentHandler() = default;
  virtual int startElement(Element& element) = 0;
  virtual int endElement(Element& element) = 0;
  virtual int startComplexType(Element& element) = 0;
  virtual int endComplexType(Element& element) = 0;
  virtual int startSequence(Sequence& sequence) = 0;
  virtual int endSequence(Sequence& sequence) = 0;
};

class Parser {
 public:
  virtual ~Parser() = default;
  virtual int parse(std::string_view text, const std::string& name) = 0;
  virtual void setHandler(ContentHandler* handler) = 0;
};

// Parses a content model and walks it through the handler (not owned). Re-entrant: a handler may
// parse further models from inside a walk. The walk state lives in the parser, in particles made
// for each walk from the model read once: an entry's model is read when its dictionary is
// loaded, a text on every parse.
class ElementParser : public Parser {
 public:
  ElementParser() = default;
  ElementParser(const ElementParser&) = delete;
  ElementParser& operator=(const ElementParser&) = delete;
  ~ElementParser() override;

  int parse(std::string_view text, const std::string& name) override;
  void setHandler(ContentHandler* handler) override;
  // parse of a loaded dictionary's entry, its model read at load; name heads the top group.
  int parse(const DictionaryEntry& entry, std::string_view name);

  // For a handler that follows a model's plan instead of parsing it: the nesting a parse would
  // open, so that parses from inside it see the depths they would have.
  void enterGroup() { ++groupDepth_; }
  void leaveGroup() { --groupDepth_; }
  void enterType() { ++typeDepth_; }
  void leaveType() { --typeDepth_; }
  int typeDepth() const { return typeDepth_; }
  bool tooDeep() const { return groupDepth_ + typeDepth_ >= kMaxNesting; }

 protected:
  // The particles one walk of a model makes: its top group, nested groups and named particles,
  // by slot. Kept per model for the next walks of the same model, whose names they hold.
  struct Particles {
    explicit Particles(const ParsedModel& model);
    void makeChildren(const ParsedModel::Particle& group);
    std::unique_ptr<Sequence[]> groups;  // the top group first
    std::unique_ptr<Element[]> elements;
    bool walking = false;
  };
  // The particle sets of one dictionary's models, by the model's place (more than one set only
  // while a model is walked inside its own walk): one parser's at a time, then kept by the
  // dictionary for the next parser, so that a conversion makes none of them anew.
  struct ParticleCache {
    std::vector<std::vector<std::unique_ptr<Particles>>> sets;
  };

 private:
  class Taken;

  Particles& particlesFor(const ParsedModel& model);
  int walkModel(const ParsedModel& model, std::string_view name);
  void prepareChildren(const ParsedModel::Particle& group, Particles& particles, int topDepth);
  int walkTypeReference(const ParsedModel& reference);
  int walk(const ParsedModel::Particle& group, Sequence& sequence, Particles& particles);
  int walkElement(Element& element);

  int groupDepth_ = 0;  // shared by nested calls: raised on the way in, lowered on the way out
  int typeDepth_ = 0;
  ContentHandler* handler_ = nullptr;
  std::unique_ptr<ParticleCache> cache_;  // taken from its dictionary, given back when done
  const HL7Dictionary* cacheOwner_ = nullptr;
  std::unique_ptr<Particles> unkept_;  // of the model read from a text, being walked
};

// The dictionary: entry name to content model and attribute text. Loads once; a failed load
// (a line without blank, a line or text beyond the bounds above) leaves what it stored so far
// but counts as not loaded. The names, models and attribute texts stand one after the other in
// one text, with a sorted index, and every model is read once when the file is (ParsedModel);
// read only once loaded: the const members may be called from any thread. Names are found by
// hash.
class HL7Dictionary : public ElementParser {
 public:
  HL7Dictionary();
  ~HL7Dictionary() override;

  bool load(std::istream& in);
  bool load(const std::string& fileName);
  bool loaded() const;

  // The entry's content model, a view of the dictionary; empty when not loaded or absent.
  std::string_view model(std::string_view name) const;
  // The same; attributes becomes the entry's attribute text (or empty) when the entry exists.
  std::string_view model(std::string_view name, std::string& attributes) const;
  // The entry of the name; an entry with an empty model when not loaded or absent. Valid while
  // the dictionary lives.
  const DictionaryEntry& entry(std::string_view name) const;

  // A particle cache for a parser that walks this dictionary's models (a kept one, or a new one),
  // and back when the parser is done with it (from its destructor: out of memory, the cache is
  // let go). Safe from any thread.
  std::unique_ptr<ParticleCache> takeCache() const;
  void giveBack(std::unique_ptr<ParticleCache> cache) const noexcept;

  // The number of entries: every entry's model has its place below it.
  std::size_t entryCount() const { return resolved_.size(); }

  // The companion that make builds of the loaded dictionary on the first call, kept for every
  // later call with the same make (make runs once, whichever thread comes first); null when not
  // loaded, or when asked with another make than the first. Safe from any thread.
  using MakeCompanion = std::unique_ptr<DictionaryCompanion> (*)(const HL7Dictionary&);
  const DictionaryCompanion* companion(MakeCompanion make) const;

 private:
  // One entry: name, model and attribute text stand one after the other at offset in texts_.
  struct Entry {
    std::uint32_t offset;
    std::uint32_t nameSize;
    std::uint32_t modelSize;
    std::uint32_t attributesSize;
  };

  bool storeLine(const std::string& line);
  void addEntry(std::string_view name, std::string_view model, std::string_view attributes);
  void index();
  std::string_view nameOf(const Entry& entry) const;
  std::string_view modelOf(const Entry& entry) const;
  std::string_view attributesOf(const Entry& entry) const;
  const Entry* find(std::string_view name) const;

  void readModels();
  const Entry* findStored(std::string_view name) const;
  const DictionaryEntry* resolve(std::string_view name) const;
  void resolve(ParsedModel::Particle& particle) const;

  std::string texts_;
  std::vector<Entry> entries_;             // sorted by name, one per name, after each load
  std::vector<ParsedModel> models_;        // entries_[i]'s model, read
  std::vector<DictionaryEntry> resolved_;  // entries_[i] with its read model
  // The particle caches no parser holds, for the next ones: as many as conversions ran at once.
  mutable std::mutex cachesMutex_;
  mutable std::vector<std::unique_ptr<ParticleCache>> caches_;
  std::vector<std::uint32_t> slots_;  // open addressing by name hash: entry index + 1, or 0
  mutable std::mutex companionMutex_;
  mutable std::atomic<bool> companionMade_{false};
  mutable MakeCompanion companionMaker_ = nullptr;
  mutable std::unique_ptr<DictionaryCompanion> companion_;
  bool loaded_ = false;
};

}  // namespace hl7

#endif  // HL7XML_HL7_DICTIONARY_H_
