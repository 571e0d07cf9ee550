// Content models of the converter's dictionary: particles, the parser that walks them, the file.
#ifndef HL7XML_HL7_DICTIONARY_H_
#define HL7XML_HL7_DICTIONARY_H_

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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
// A content model that opens with a group (blanks before it allowed), as every message structure's does.
bool isGroupModel(std::string_view model);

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
// parse further models from inside a walk; each call keeps its own text (not copied: it must
// outlive the call) and position. A group model parsed a second time and walked without error is
// kept: the next parse of the same text walks the kept group again, its walk state reset and its
// depths set as a new parse would set them (a new parse when the kept one is being walked or
// could now nest too deep), so the handler sees what a new parse gives.
class ElementParser : public Parser {
 public:
  int parse(std::string_view text, const std::string& name) override;
  void setHandler(ContentHandler* handler) override;

 private:
  class Frame;
  struct Parsed {
    std::unique_ptr<Sequence> group;
    int entryDepth;     // groupDepth_ when parse was called for it
    int deepestNested;  // the largest groupDepth of a nested group, 0 without one
    bool walking = false;
  };

  Parsed* reusable(std::string_view text);
  int walkAgain(Parsed& parsed, const std::string& name);
  void keep(std::string_view text, std::unique_ptr<Element> group, int entryDepth);

  int parseTypeReference();
  int parseGroup(Sequence& parent, bool top);
  int parseParticle(Sequence& group);
  bool readModifier(Element& particle);
  int walk(Sequence& sequence);
  int walkChild(Element& child);
  bool atEnd() const;
  char current() const;
  void skipWhiteSpace();
  std::string collectName();
  bool tooDeep() const;

  int position_ = -1;
  int groupDepth_ = 0;  // shared by nested calls: raised on the way in, lowered on the way out
  int typeDepth_ = 0;
  std::string_view text_;  // the caller's text; text_ and position_ belong to the innermost call
  ContentHandler* handler_ = nullptr;
  std::unordered_map<std::string, Parsed> parsed_;
  std::unordered_set<std::size_t> parsedOnce_;  // hashes of the texts parsed once, not kept
};

// The dictionary: entry name to content model and attribute text. Loads once; a failed load
// (a line without blank, a line or text beyond the bounds above) leaves what it stored so far
// but counts as not loaded. Kept compact (the names, models and
// attribute texts one after the other in one text, with a sorted index), and read only once
// loaded: the const members may be called from any thread. Names are found by hash.
class HL7Dictionary : public ElementParser {
 public:
  bool load(std::istream& in);
  bool load(const std::string& fileName);
  bool loaded() const;

  // The entry's content model, a view of the dictionary; empty when not loaded or absent.
  std::string_view model(std::string_view name) const;
  // The same; attributes becomes the entry's attribute text (or empty) when the entry exists.
  std::string_view model(std::string_view name, std::string& attributes) const;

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

  std::string texts_;
  std::vector<Entry> entries_;        // sorted by name, one per name, after each load
  std::vector<std::uint32_t> slots_;  // open addressing by name hash: entry index + 1, or 0
  bool loaded_ = false;
};

}  // namespace hl7

#endif  // HL7XML_HL7_DICTIONARY_H_
