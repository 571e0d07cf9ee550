// Received XML read into a compact tree: the DOM library's own reading steps, replayed here so
// that each node is released once what the readers need of it is kept.
#include "core/received_tree.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/xml_parse.h"

namespace hl7xml {
namespace {

constexpr std::uint32_t kOffsetLimit = std::uint32_t{1} << 24;
constexpr std::uint32_t kLevels = 256;
static_assert(kMaxReceivedSize <= kOffsetLimit && kMaxReceivedDepth <= kLevels,
              "a node's fields hold every offset and depth of received text");

}  // namespace

// Derives from the library's element for its protected reading steps; it is never a node of a
// tree. Each step answers as the library's own: the position after what it read, or null where
// the library stops (the nodes read so far staying in the tree, as in the library's).
class TreeBuilder : public TiXmlElement {
 public:
  explicit TreeBuilder(ReceivedTree& tree) : TiXmlElement(""), tree_(tree) {}

  // The document's nodes before its first element, as the library reads them, then that element.
  void Document(const char* p) {
    TiXmlEncoding encoding = TIXML_ENCODING_UNKNOWN;
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    if (u[0] == 0xef && u[1] == 0xbb && u[2] == 0xbf) encoding = TIXML_ENCODING_UTF8;  // BOM
    p = SkipWhiteSpace(p, encoding);
    while (p && *p) {
      const std::unique_ptr<TiXmlNode> node(Identify(p, encoding));
      if (!node) return;
      if (node->ToElement()) {
        tree_.encoding_ = encoding;
        tree_.rootComplete_ = Element(p, encoding, 0) != nullptr;
        return;
      }
      p = node->Parse(p, nullptr, encoding);
      if (encoding == TIXML_ENCODING_UNKNOWN && node->ToDeclaration()) {
        encoding = DeclaredEncoding(node->ToDeclaration()->Encoding());
      }
      p = SkipWhiteSpace(p, encoding);
    }
  }

  // The name at p, read as the library reads it.
  static std::string NameAt(const char* p, TiXmlEncoding encoding) {
    std::string name;
    ReadName(p, &name, encoding);
    return name;
  }

 private:
  static TiXmlEncoding DeclaredEncoding(const char* name) {
    if (*name == '\0' || StringEqual(name, "UTF-8", true, TIXML_ENCODING_UNKNOWN) ||
        StringEqual(name, "UTF8", true, TIXML_ENCODING_UNKNOWN)) {
      return TIXML_ENCODING_UTF8;
    }
    return TIXML_ENCODING_LEGACY;
  }

  // The element at p, at level (0 for the root): name, attributes, content, end tag.
  const char* Element(const char* p, TiXmlEncoding encoding, std::uint32_t level) {
    p = SkipWhiteSpace(p, encoding);
    if (!p || !*p || *p != '<') return nullptr;
    p = SkipWhiteSpace(p + 1, encoding);
    const char* name = p;
    p = ReadName(p, &name_, encoding);
    if (!Add(name, level)) return nullptr;
    const std::string_view tag(name, name_.size());
    const auto index = static_cast<std::uint32_t>(tree_.nodes_.size() - 1);
    if (!p || !*p) return nullptr;
    std::vector<std::string_view> attributes;
    for (;;) {
      p = SkipWhiteSpace(p, encoding);
      if (!p || !*p) return nullptr;
      if (*p == '/') {
        if (p[1] != '>' || HasDuplicate(attributes)) return nullptr;
        return p + 2;
      }
      if (*p == '>') {
        if (HasDuplicate(attributes)) return nullptr;
        return Content(p + 1, encoding, index, level, tag);
      }
      TiXmlAttribute attribute;
      const char* start = SkipWhiteSpace(p, encoding);
      p = attribute.Parse(p, nullptr, encoding);
      if (!p || !*p) return nullptr;
      attributes.emplace_back(start, attribute.NameTStr().size());
    }
  }

  // The library refuses an element with two attributes of one name.
  static bool HasDuplicate(std::vector<std::string_view>& names) {
    std::sort(names.begin(), names.end());
    return std::adjacent_find(names.begin(), names.end()) != names.end();
  }

  // The element's child nodes, then its end tag.
  const char* Content(const char* p, TiXmlEncoding encoding, std::uint32_t index,
                      std::uint32_t level, std::string_view tag) {
    bool hasChild = false;
    const char* withWhiteSpace = p;
    p = SkipWhiteSpace(p, encoding);
    while (p && *p) {
      if (*p != '<') {
        TiXmlText text("");
        p = text.Parse(IsWhiteSpaceCondensed() ? p : withWhiteSpace, nullptr, encoding);
        if (!IsBlank(text.ValueStr())) TakeChild(index, hasChild, &text.ValueStr());
      } else if (StringEqual(p, "</", false, encoding)) {
        break;
      } else {
        const std::unique_ptr<TiXmlNode> node(Identify(p, encoding));
        if (!node) return nullptr;
        if (node->ToElement()) {
          TakeChild(index, hasChild, nullptr);
          p = Element(p, encoding, level + 1);
        } else {
          p = node->Parse(p, nullptr, encoding);
          TakeChild(index, hasChild, node->ToText() ? &node->ValueStr() : nullptr);
        }
      }
      withWhiteSpace = p;
      p = SkipWhiteSpace(p, encoding);
    }
    if (!p || !*p) return nullptr;
    if (!StringEqual(p, "</", false, encoding) ||
        std::strncmp(p + 2, tag.data(), tag.size()) != 0) {
      return nullptr;
    }
    p = SkipWhiteSpace(p + 2 + tag.size(), encoding);
    return p && *p == '>' ? p + 1 : nullptr;
  }

  static bool IsBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return IsWhiteSpace(c); });
  }

  // A child node of the element at index: only the first one's text is kept, up to a NUL of
  // a character reference, as the library hands it out.
  void TakeChild(std::uint32_t index, bool& hasChild, const std::string* text) {
    if (hasChild) return;
    hasChild = true;
    if (text == nullptr) return;
    tree_.nodes_[index].text = static_cast<std::uint32_t>(tree_.texts_.size());  // < kNoText
    tree_.texts_.append(text->c_str(), std::strlen(text->c_str()) + 1);
  }

  // False where a node cannot hold the element, which received text never asks for.
  bool Add(const char* name, std::uint32_t level) {
    const auto offset = static_cast<std::size_t>(name - tree_.text_);
    if (offset >= kOffsetLimit || level >= kLevels) return false;
    ReceivedTree::Node node;
    node.nameOffset = static_cast<std::uint32_t>(offset);
    node.level = level;
    node.text = ReceivedTree::kNoText;
    node.nameLength =
        static_cast<std::uint32_t>(std::min<std::size_t>(name_.size(), ReceivedTree::kLongName));
    tree_.nodes_.push_back(node);
    return true;
  }

  ReceivedTree& tree_;
  std::string name_;  // reused for every name the library reads
};

ReceivedTree::ReceivedTree(const char* text) : text_(text) {
  if (!IsParseable(text) || *text == '\0') return;
  TreeBuilder(*this).Document(text);
}

std::uint32_t ReceivedTree::NextAtOrAbove(std::uint32_t index, std::uint32_t level) const {
  const std::size_t count = nodes_.size();
  for (std::size_t next = index + std::size_t{1}; next < count; ++next) {
    if (nodes_[next].level <= level) return static_cast<std::uint32_t>(next);
  }
  return kNone;
}

std::string XmlElement::ValueStr() const {
  const ReceivedTree::Node& node = tree_->nodes_[index_];
  const char* name = tree_->text_ + node.nameOffset;
  if (node.nameLength < ReceivedTree::kLongName) return std::string(name, node.nameLength);
  return TreeBuilder::NameAt(name, static_cast<TiXmlEncoding>(tree_->encoding_));
}

std::string XmlElement::OwnText() const {
  const std::uint32_t text = tree_->nodes_[index_].text;
  return text == ReceivedTree::kNoText ? std::string() : std::string(tree_->texts_.c_str() + text);
}

bool XmlElement::HasChildElement() const {
  const std::size_t next = index_ + std::size_t{1};
  return next < tree_->nodes_.size() && tree_->nodes_[next].level > tree_->nodes_[index_].level;
}

XmlElement::Children XmlElement::ChildElements() const {
  return Children(*tree_, HasChildElement() ? index_ + 1 : ReceivedTree::kNone);
}

XmlElement::Iterator& XmlElement::Iterator::operator++() {
  const std::uint32_t level = tree_->nodes_[index_].level;
  const std::uint32_t next = tree_->NextAtOrAbove(index_, level);
  index_ = next != ReceivedTree::kNone && tree_->nodes_[next].level == level ? next
                                                                             : ReceivedTree::kNone;
  return *this;
}

}  // namespace hl7xml
