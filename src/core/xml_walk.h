// Walking a parsed XML message: child elements in document order and the texts they hold.
#ifndef HL7XML_CORE_XML_WALK_H_
#define HL7XML_CORE_XML_WALK_H_

#include <tinyxml.h>

#include <iterator>
#include <string>

namespace hl7xml {

// The child elements of a node, other nodes skipped, for a range-based for. The node owns them.
class ChildElements {
 public:
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TiXmlElement;
    using difference_type = std::ptrdiff_t;
    using pointer = const TiXmlElement*;
    using reference = const TiXmlElement&;

    explicit Iterator(const TiXmlElement* element) : element_(element) {}
    reference operator*() const { return *element_; }
    Iterator& operator++() {
      element_ = element_->NextSiblingElement();
      return *this;
    }
    bool operator!=(const Iterator& other) const { return element_ != other.element_; }

   private:
    const TiXmlElement* element_;
  };

  explicit ChildElements(const TiXmlNode& parent) : first_(parent.FirstChildElement()) {}
  Iterator begin() const { return Iterator(first_); }
  Iterator end() const { return Iterator(nullptr); }

 private:
  const TiXmlElement* first_;
};

inline bool HasChildElement(const TiXmlElement& element) {
  return element.FirstChildElement() != nullptr;
}

// The text of the element's first child when that is a text node; empty otherwise, for an
// element without any child node too.
inline std::string OwnText(const TiXmlElement& element) {
  const char* text = element.GetText();
  return text != nullptr ? text : "";
}

// The value of the first child node (a text, or an element's name); empty without a child.
inline std::string FirstChildValue(const TiXmlElement& element) {
  const TiXmlNode* child = element.FirstChild();
  return child != nullptr ? child->ValueStr() : "";
}

}  // namespace hl7xml

#endif  // HL7XML_CORE_XML_WALK_H_
