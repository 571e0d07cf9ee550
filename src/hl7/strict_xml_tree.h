// A received XML document read whole or not at all: elements, their texts verbatim, bounded.
#ifndef HL7XML_HL7_STRICT_XML_TREE_H_
#define HL7XML_HL7_STRICT_XML_TREE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hl7 {

// The elements of one XML document with their character data exactly as written (entities and
// character references resolved, CDATA taken as text, white space kept). Reading fails, with a
// message naming line and column, on any fault of well-formedness this reader sees, on a text
// longer than the received-text limit, on elements nested deeper than the received-depth limit,
// on a document type declaration and on a NUL byte. Element names are views into the text,
// which must outlive the tree. Throws only what an allocation throws.
class StrictXmlTree {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  struct Element {
    std::string_view name;  // as written, a namespace prefix included
    std::string text;       // all character data directly inside, in order
    std::uint32_t firstChild = kNone;
    std::uint32_t nextSibling = kNone;
  };

  // False, with error() saying why, when text is no well-formed document within the bounds.
  bool read(std::string_view text);
  const std::string& error() const { return error_; }

  // The document element; only after read() returned true.
  std::uint32_t root() const { return 0; }
  const Element& element(std::uint32_t index) const { return elements_[index]; }

 private:
  class Reader;
  std::vector<Element> elements_;
  std::string error_;
};

}  // namespace hl7

#endif  // HL7XML_HL7_STRICT_XML_TREE_H_
