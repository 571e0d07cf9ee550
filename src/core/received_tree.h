// The part of a received XML message the readers look at, held compactly: element names, each
// element's first text and its child elements.
#ifndef HL7XML_CORE_RECEIVED_TREE_H_
#define HL7XML_CORE_RECEIVED_TREE_H_

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace hl7xml {

class ReceivedTree;

// An element of a ReceivedTree; valid while the tree is.
class XmlElement {
 public:
  XmlElement(const ReceivedTree& tree, std::uint32_t index) : tree_(&tree), index_(index) {}

  std::string ValueStr() const;  // the name
  std::string_view Name() const;  // the same, without a copy
  // The text of the element's first child node when that is a text; empty otherwise.
  std::string OwnText() const;
  bool HasChildElement() const;

  class Iterator;
  class Children;
  Children ChildElements() const;

 private:
  const ReceivedTree* tree_;
  std::uint32_t index_;
};

// The first element of received text, as the DOM library's tree of the text holds it (names,
// first texts and child elements, in document order), without the tree's cost per element:
// names are views into the text, which must outlive the tree. Text that is not IsParseable
// holds no element. Throws only what an allocation throws.
class ReceivedTree {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  explicit ReceivedTree(const char* text);

  // The first element (the message); only when HasRoot.
  bool HasRoot() const { return !nodes_.empty(); }
  XmlElement Root() const { return XmlElement(*this, 0); }

 private:
  friend class XmlElement;
  friend class TreeBuilder;
  struct Node {
    std::uint32_t nameOffset = 0;  // into the text
    std::uint32_t nameLength = 0;
    std::uint32_t textOffset = 0;  // into texts_
    std::uint32_t textLength = kNone;  // kNone: the first child node is no text, or none
    std::uint32_t firstElement = kNone;
    std::uint32_t nextElement = kNone;
  };

  const char* text_;
  std::deque<Node> nodes_;
  std::string texts_;
};

class XmlElement::Iterator {
 public:
  Iterator(const ReceivedTree& tree, std::uint32_t index) : tree_(&tree), index_(index) {}
  XmlElement operator*() const { return XmlElement(*tree_, index_); }
  Iterator& operator++();
  bool operator!=(const Iterator& other) const { return index_ != other.index_; }

 private:
  const ReceivedTree* tree_;
  std::uint32_t index_;
};

class XmlElement::Children {
 public:
  Children(const ReceivedTree& tree, std::uint32_t first) : tree_(&tree), first_(first) {}
  Iterator begin() const { return Iterator(*tree_, first_); }
  Iterator end() const { return Iterator(*tree_, ReceivedTree::kNone); }

 private:
  const ReceivedTree* tree_;
  std::uint32_t first_;
};

// The walk of xml_walk.h over a ReceivedTree.
inline XmlElement::Children ChildrenOf(const XmlElement& parent) {
  return parent.ChildElements();
}
inline bool HasChildElement(const XmlElement& element) { return element.HasChildElement(); }
inline std::string OwnText(const XmlElement& element) { return element.OwnText(); }

}  // namespace hl7xml

#endif  // HL7XML_CORE_RECEIVED_TREE_H_
