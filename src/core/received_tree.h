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

  std::string ValueStr() const { return std::string(Name()); }
  std::string_view Name() const;
  // The text of the element's first child node when that is a text, up to a NUL it may hold;
  // empty otherwise.
  std::string_view Text() const;
  bool HasChildElement() const;

  class Iterator;
  class Children;
  Children ChildElements() const;

 private:
  const ReceivedTree* tree_;
  std::uint32_t index_;
};

// The first element of received text, as the DOM library's tree of the text holds it (names,
// first texts and child elements, in document order), in eight bytes per element beside the
// texts it keeps: names are views into the text, which must outlive the tree, and an
// element's children are the elements after it one level deeper, up to the next one at its own
// level or above. The text is read by a reader of our own that reads it exactly as the library
// does. Text that is not IsParseable holds no element. Throws only what an allocation throws.
class ReceivedTree {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  explicit ReceivedTree(const char* text);

  // The first element (the message); only when HasRoot.
  bool HasRoot() const { return !nodes_.empty(); }
  XmlElement Root() const { return XmlElement(*this, 0); }
  // Whether the library read the first element to its end tag (or its "/>") without an error:
  // otherwise the tree holds what it read of it before it stopped.
  bool RootComplete() const { return rootComplete_; }

 private:
  friend class XmlElement;
  friend class TreeReader;
  // Elements in document order; each element's subtree follows it. Received text holds at most
  // kMaxReceivedSize bytes, and the texts kept fewer, so 24 bits hold every offset.
  static constexpr std::uint32_t kNoText = (std::uint32_t{1} << 24) - 1;
  static constexpr std::uint32_t kLongName = 255;  // or longer: read again from the text
  struct Node {
    std::uint32_t nameOffset : 24;  // into the text
    std::uint32_t level : 8;        // the nesting depth less one: 0 for the first element
    std::uint32_t text : 24;        // offset of its NUL-terminated first text in texts_, or kNoText
    std::uint32_t nameLength : 8;   // up to kLongName
  };

  // The next element after index at level or above, or kNone.
  std::uint32_t NextAtOrAbove(std::uint32_t index, std::uint32_t level) const;

  const char* text_;
  bool rootComplete_ = false;
  std::deque<Node> nodes_;  // no copies as it grows, no room taken ahead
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
inline XmlElement::Children ChildrenOf(const XmlElement& parent) { return parent.ChildElements(); }
inline bool HasChildElement(const XmlElement& element) { return element.HasChildElement(); }
inline std::string OwnText(const XmlElement& element) { return std::string(element.Text()); }

}  // namespace hl7xml

#endif  // HL7XML_CORE_RECEIVED_TREE_H_
