// A received XML document read whole or not at all: elements, their texts verbatim, bounded.
#ifndef HL7XML_HL7_STRICT_XML_TREE_H_
#define HL7XML_HL7_STRICT_XML_TREE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hl7 {

// The elements of one XML document in document order, each with the character data directly
// inside it exactly as written, its bytes as they are whatever encoding is declared (entities and
// character references resolved, a reference below 256 as one byte in an ISO-8859-1 document,
// CDATA taken as text, white space kept); of an element holding elements only whether that data
// is more than white space. Reading fails, with a message naming line and column, on any fault of
// well-formedness this reader sees, on a text longer than the received-text limit, on elements
// nested deeper than the received-depth limit, on a document type declaration and on a NUL byte.
// Names and most texts are views into the text read, which must outlive the tree. Throws only
// what an allocation throws.
class StrictXmlTree {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  // False, with error() saying why, when text is no well-formed document within the bounds.
  bool read(std::string_view text);
  const std::string& error() const { return error_; }

  // The document element; only after read() returned true. Elements are numbered in document
  // order, so the first of a name is the one of lowest index.
  std::uint32_t root() const { return 0; }
  std::uint32_t size() const { return static_cast<std::uint32_t>(elements_.size()); }
  std::uint32_t firstChild(std::uint32_t index) const { return elements_[index].firstChild; }
  std::uint32_t nextSibling(std::uint32_t index) const { return elements_[index].nextSibling; }
  // As written, a namespace prefix included.
  std::string_view name(std::uint32_t index) const {
    const Element& element = elements_[index];
    return text_.substr(element.nameAt, element.nameLength);
  }
  // The name after its namespace prefix.
  std::string_view localName(std::uint32_t index) const {
    const Element& element = elements_[index];
    return text_.substr(element.localAt, element.nameAt + element.nameLength - element.localAt);
  }
  // The number after the last dot of the local name, 1 to kMaxPlace, else 0.
  int place(std::uint32_t index) const { return elements_[index].place; }
  // Whether the local name holds a dot.
  bool dotted(std::uint32_t index) const { return elements_[index].dotted; }
  // Whether every child has a place number and none is lower than the one before it.
  bool childrenInOrder(std::uint32_t index) const { return elements_[index].ordered; }
  // The character data of an element that holds no element.
  std::string_view text(std::uint32_t index) const {
    const Element& element = elements_[index];
    const std::string_view store = element.decoded ? std::string_view(decoded_) : text_;
    return store.substr(element.textAt, element.textLength);
  }
  // Whether the element holds character data other than white space.
  bool holdsText(std::uint32_t index) const;

 private:
  class Reader;
  struct Element {
    std::uint32_t nameAt, nameLength, localAt;
    std::uint32_t textAt, textLength;  // in the text read, or in decoded_
    std::uint32_t firstChild, nextSibling;
    std::int16_t place;
    bool decoded;    // the text is in decoded_
    bool holdsText;  // of an element holding elements: data beside them that is not white space
    bool dotted;     // a dot in the local name
    bool ordered;    // every child has a place number, none lower than the one before
  };
  std::string_view text_;
  std::vector<Element> elements_;
  std::string decoded_;  // texts with references, or in several pieces
  std::string error_;
};

}  // namespace hl7

#endif  // HL7XML_HL7_STRICT_XML_TREE_H_
