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

// One element of a ReceivedTree. Received text holds at most kMaxReceivedSize bytes, and the
// texts kept fewer, so 24 bits hold every offset.
struct ReceivedNode {
  static constexpr std::uint32_t kNoText = (std::uint32_t{1} << 24) - 1;
  static constexpr std::uint32_t kLongName = 255;  // or longer: read again from the text

  ReceivedNode(std::uint32_t offset, std::uint32_t depth, std::uint32_t length)
      : nameOffset(offset), level(depth), text(kNoText), nameLength(length) {}
  std::uint32_t nameOffset : 24;  // into the text
  std::uint32_t level : 8;        // the nesting depth less one: 0 for the first element
  std::uint32_t text : 24;        // offset of its first text in the tree's texts, or kNoText
  std::uint32_t nameLength : 8;   // up to kLongName
};
using ReceivedNodes = std::deque<ReceivedNode>;  // no copies as it grows, no room taken ahead

// An element of a ReceivedTree; valid while the tree is.
class XmlElement {
 public:
  XmlElement(const ReceivedTree& tree, const ReceivedNodes::const_iterator& node)
      : tree_(&tree), node_(node) {}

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
  ReceivedNodes::const_iterator node_;
};

// The first element of received text, as the DOM library's tree of the text holds it (names,
// first texts and child elements, in document order), in eight bytes per element beside the
// texts it keeps: names are views into the text, which must outlive the tree, and an
// element's children are the elements after it one level deeper, up to the next one at its own
// level or above. The text is read by a reader of our own that reads it exactly as the library
// does. Text that is not IsParseable holds no element. Throws only what an allocation throws.
class ReceivedTree {
 public:
  explicit ReceivedTree(const char* text);

  // The first element (the message); only when HasRoot.
  bool HasRoot() const { return !nodes_.empty(); }
  XmlElement Root() const { return XmlElement(*this, nodes_.begin()); }
  // Whether the library read the first element to its end tag (or its "/>") without an error:
  // otherwise the tree holds what it read of it before it stopped.
  bool RootComplete() const { return rootComplete_; }

 private:
  friend class XmlElement;
  friend class TreeReader;

  const char* text_;
  bool rootComplete_ = false;
  ReceivedNodes nodes_;  // in document order; each element's subtree follows it
  // Each first text: its length in a byte, then its bytes; from 255 bytes on, the byte 255, the
  // bytes and a NUL.
  std::string texts_;
};

class XmlElement::Iterator {
 public:
  Iterator(const ReceivedTree& tree, const ReceivedNodes::const_iterator& node)
      : tree_(&tree), node_(node) {}
  XmlElement operator*() const { return XmlElement(*tree_, node_); }
  // The next element at this one's level before one above it, or the end.
  Iterator& operator++() {
    const std::uint32_t level = node_->level;
    const ReceivedNodes::const_iterator end = tree_->nodes_.end();
    do {
      ++node_;
    } while (node_ != end && node_->level > level);
    if (node_ != end && node_->level < level) node_ = end;
    return *this;
  }
  bool operator!=(const Iterator& other) const { return node_ != other.node_; }

 private:
  const ReceivedTree* tree_;
  ReceivedNodes::const_iterator node_;
};

class XmlElement::Children {
 public:
  Children(const ReceivedTree& tree, const ReceivedNodes::const_iterator& first)
      : tree_(&tree), first_(first) {}
  Iterator begin() const { return Iterator(*tree_, first_); }
  Iterator end() const { return Iterator(*tree_, tree_->nodes_.end()); }

 private:
  const ReceivedTree* tree_;
  ReceivedNodes::const_iterator first_;
};

inline bool XmlElement::HasChildElement() const {
  const ReceivedNodes::const_iterator next = node_ + 1;
  return next != tree_->nodes_.end() && next->level > node_->level;
}

inline XmlElement::Children XmlElement::ChildElements() const {
  return Children(*tree_, HasChildElement() ? node_ + 1 : tree_->nodes_.end());
}

inline std::string_view XmlElement::Text() const {
  const std::uint32_t text = node_->text;
  if (text == ReceivedNode::kNoText) return std::string_view("");  // never a null pointer
  const char* kept = tree_->texts_.data() + text;
  const auto length = static_cast<unsigned char>(*kept);
  return length < 255 ? std::string_view(kept + 1, length) : std::string_view(kept + 1);
}

// The walk of xml_walk.h over a ReceivedTree.
inline XmlElement::Children ChildrenOf(const XmlElement& parent) { return parent.ChildElements(); }
inline bool HasChildElement(const XmlElement& element) { return element.HasChildElement(); }
inline std::string OwnText(const XmlElement& element) { return std::string(element.Text()); }

}  // namespace hl7xml

#endif  // HL7XML_CORE_RECEIVED_TREE_H_
