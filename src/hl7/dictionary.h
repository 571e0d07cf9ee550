// Content models of the converter's dictionary: particles, the parser that walks them, the file.
#ifndef HL7XML_HL7_DICTIONARY_H_
#define HL7XML_HL7_DICTIONARY_H_

#include <istream>
#include <map>
#include <memory>
#include <string>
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
  virtual int parse(const std::string& text, const std::string& name) = 0;
  virtual void setHandler(ContentHandler* handler) = 0;
};

// Parses a content model and walks it through the handler (not owned). Re-entrant: a handler may
// parse further models from inside a walk; each call keeps its own text and position.
class ElementParser : public Parser {
 public:
  int parse(const std::string& text, const std::string& name) override;
  void setHandler(ContentHandler* handler) override;

 private:
  class Frame;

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
  std::string text_;  // text_ and position_ belong to the innermost call
  ContentHandler* handler_ = nullptr;
};

// The dictionary: entry name to content model and attribute text. Loads once; a failed load
// (a line without blank, a line or text beyond the bounds above) leaves what it stored so far
// but counts as not loaded.
class HL7Dictionary : public ElementParser {
 public:
  bool load(std::istream& in);
  bool load(const std::string& fileName);

  // The entry's content model; empty when not loaded or absent.
  std::string model(const std::string& name) const;
  // The same; attributes becomes the entry's attribute text (or empty) when the entry exists.
  std::string model(const std::string& name, std::string& attributes) const;

 private:
  bool storeLine(const std::string& line);

  std::map<std::string, std::string> models_;
  std::map<std::string, std::string> attributeTexts_;
  bool loaded_ = false;
};

}  // namespace hl7

#endif  // HL7XML_HL7_DICTIONARY_H_
