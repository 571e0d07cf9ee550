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
        std::uint32_t none = ReceivedTree::kNone;
        Element(p, encoding, none);
        return;
      }
      p = node->Parse(p, nullptr, encoding);
      if (encoding == TIXML_ENCODING_UNKNOWN && node->ToDeclaration()) {
        encoding = DeclaredEncoding(node->ToDeclaration()->Encoding());
      }
      p = SkipWhiteSpace(p, encoding);
    }
  }

 private:
  static TiXmlEncoding DeclaredEncoding(const char* name) {
    if (*name == '\0' || StringEqual(name, "UTF-8", true, TIXML_ENCODING_UNKNOWN) ||
        StringEqual(name, "UTF8", true, TIXML_ENCODING_UNKNOWN)) {
      return TIXML_ENCODING_UTF8;
    }
    return TIXML_ENCODING_LEGACY;
  }

  // The element at p, added after previous (or as the root): name, attributes, content, end tag.
  const char* Element(const char* p, TiXmlEncoding encoding, std::uint32_t& lastChild) {
    p = SkipWhiteSpace(p, encoding);
    if (!p || !*p || *p != '<') return nullptr;
    p = SkipWhiteSpace(p + 1, encoding);
    const char* name = p;
    p = ReadName(p, &name_, encoding);
    const std::uint32_t index = Add(name, lastChild);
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
        return Content(p + 1, encoding, index);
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
  const char* Content(const char* p, TiXmlEncoding encoding, std::uint32_t index) {
    std::uint32_t lastChild = ReceivedTree::kNone;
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
          p = Element(p, encoding, lastChild);
          if (tree_.nodes_[index].firstElement == ReceivedTree::kNone) {
            tree_.nodes_[index].firstElement = lastChild;
          }
        } else {
          p = node->Parse(p, nullptr, encoding);
          TakeChild(index, hasChild, node->ToText() ? &node->ValueStr() : nullptr);
        }
      }
      withWhiteSpace = p;
      p = SkipWhiteSpace(p, encoding);
    }
    if (!p || !*p) return nullptr;
    const std::string_view name = Name(index);
    if (!StringEqual(p, "</", false, encoding) ||
        std::strncmp(p + 2, name.data(), name.size()) != 0) {
      return nullptr;
    }
    p = SkipWhiteSpace(p + 2 + name.size(), encoding);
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
    const std::string_view kept(text->c_str());
    ReceivedTree::Node& node = tree_.nodes_[index];
    node.textOffset = static_cast<std::uint32_t>(tree_.texts_.size());
    node.textLength = static_cast<std::uint32_t>(kept.size());
    tree_.texts_ += kept;
  }

  std::uint32_t Add(const char* name, std::uint32_t& lastChild) {
    const auto index = static_cast<std::uint32_t>(tree_.nodes_.size());
    ReceivedTree::Node& node = tree_.nodes_.emplace_back();
    node.nameOffset = static_cast<std::uint32_t>(name - tree_.text_);
    node.nameLength = static_cast<std::uint32_t>(name_.size());
    if (lastChild != ReceivedTree::kNone) tree_.nodes_[lastChild].nextElement = index;
    lastChild = index;
    return index;
  }

  std::string_view Name(std::uint32_t index) const {
    const ReceivedTree::Node& node = tree_.nodes_[index];
    return std::string_view(tree_.text_ + node.nameOffset, node.nameLength);
  }

  ReceivedTree& tree_;
  std::string name_;  // reused for every name the library reads
};

ReceivedTree::ReceivedTree(const char* text) : text_(text) {
  if (!IsParseable(text) || *text == '\0') return;
  TreeBuilder(*this).Document(text);
}

std::string XmlElement::ValueStr() const { return std::string(Name()); }

std::string_view XmlElement::Name() const {
  const ReceivedTree::Node& node = tree_->nodes_[index_];
  return std::string_view(tree_->text_ + node.nameOffset, node.nameLength);
}

std::string XmlElement::OwnText() const {
  const ReceivedTree::Node& node = tree_->nodes_[index_];
  if (node.textLength == ReceivedTree::kNone) return std::string();
  return tree_->texts_.substr(node.textOffset, node.textLength);
}

bool XmlElement::HasChildElement() const {
  return tree_->nodes_[index_].firstElement != ReceivedTree::kNone;
}

XmlElement::Children XmlElement::ChildElements() const {
  return Children(*tree_, tree_->nodes_[index_].firstElement);
}

XmlElement::Iterator& XmlElement::Iterator::operator++() {
  index_ = tree_->nodes_[index_].nextElement;
  return *this;
}

}  // namespace hl7xml
