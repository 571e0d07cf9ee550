// Received XML read into a compact tree: a walk over the tokens of the library's reading in this
// process (LocaleXmlLexer), keeping only the elements and the first texts the tree holds.
#include "core/received_tree.h"

#include <tinyxml.h>  // whether the process has the library condense white space

#include <algorithm>
#include <array>
#include <string>

#include "core/xml_lexer.h"
#include "core/xml_parse.h"

namespace hl7xml {
namespace {

constexpr std::uint32_t kOffsetLimit = std::uint32_t{1} << 24;
constexpr std::uint32_t kLevels = 256;
static_assert(kMaxReceivedSize <= kOffsetLimit && kMaxReceivedDepth <= kLevels,
              "a node's fields hold every offset and depth of received text");

}  // namespace

// The library's reading, which the lexer follows (each rule has rows in received_tree_test.cc):
// - White space is skipped before every node. A text is condensed (leading and trailing white
//   space dropped, each run one space) unless the process has the library keep it; a text left
//   blank is no node, a CDATA section always is one.
// - "&amp;", "&lt;", "&gt;", "&quot;", "&apos;"; "&#" digits ";" and "&#x" hex digits ";" read
//   back from the next ";" with the library's wrapping arithmetic (UTF-8 up to 0x1FFFFF, else the
//   low byte); any other "&" is dropped; a bad reference stops the reading.
// - UTF-8 after a byte order mark (which, with EF BF BE and EF BF BF, then counts as white space)
//   or when the first declaration names UTF-8 or no encoding: a lead byte takes its sequence's
//   bytes, whatever they are. Otherwise one byte is one character.
// - "<?xml" in any case is a declaration, "<!--" a comment, "<![CDATA[" a text, any other "<!"
//   or "<" before a byte that starts no name an unknown node up to ">", and "<" before a letter,
//   "_" or a byte from 127 up an element.
// - It stops at a duplicate attribute, an end tag of another name, a text or node that runs to
//   the end, a CDATA section that ends the text, and text between the document's nodes.
// - The first element is complete when its end tag (or "/>") was read without an error.
//
// The walk takes the document's nodes in order, the first element's subtree into the tree, the
// rest only as far as the library would read it, for its depth. Each step answers false where the
// library stops with an error.
//
// The library's depth bound (IsParseable) walks the text once more; the reader spares that walk
// where the lexer notes that the walk's reading cannot differ, and so finds the depth found here.
class TreeReader {
 public:
  TreeReader(ReceivedTree& tree, const char* text, std::size_t length)
      : tree_(tree), lexer_(text, length, TiXmlBase::IsWhiteSpaceCondensed()) {}

  void Read() {
    for (XmlToken token = lexer_.Prolog(); token != XmlToken::kEnd; token = lexer_.Prolog()) {
      const bool read = token == XmlToken::kStartTag ? DocumentElement() : Node(token, nullptr);
      if (!read || tooDeep_) return;
    }
  }

  bool TooDeep() const { return tooDeep_; }
  bool WalkNeeded() const { return lexer_.CertainMayDiffer(); }

 private:
  // An element being read, with what the tree keeps of it.
  struct Open {
    const char* name;
    std::size_t length;
    ReceivedNode* node;  // when built; a deque keeps it in place as it grows
    bool hasChild;       // its first child node is known
  };

  // A node other than an element or a text, in the element parent (null at the document's level).
  bool Node(XmlToken token, Open* parent) {
    switch (token) {
      case XmlToken::kInstruction:
      case XmlToken::kComment:
        TakeChild(parent, nullptr, 0);
        return true;
      case XmlToken::kCData:
        TakeChild(parent, lexer_.value().data(), lexer_.value().size());
        return true;
      default:
        return false;
    }
  }

  // The first element ends the tree; the elements after it are read for their depth only.
  bool DocumentElement() {
    if (!building_) return Element();
    const bool complete = Element();
    tree_.rootComplete_ = complete;
    building_ = false;
    return complete;
  }

  // After an element's kStartTag: the element and everything in it, read without recursion.
  bool Element() {
    bool empty = false;
    if (!StartTag(0, empty)) return false;
    if (empty) return true;
    depth_ = 1;
    for (;;) {
      Open& open = open_[depth_ - 1];
      const XmlToken token = lexer_.Content(std::string_view(open.name, open.length));
      if (token == XmlToken::kText) {
        if (!TextNode(open)) return false;
      } else if (token == XmlToken::kEndTag) {
        if (--depth_ == 0) return true;
      } else if (token == XmlToken::kStartTag) {
        TakeChild(&open, nullptr, 0);
        if (!StartTag(depth_, empty)) return false;
        if (!empty) ++depth_;
      } else if (!Node(token, &open)) {
        return false;
      }
    }
  }

  // After kStartTag: the element opens at level; its attributes, then ">" or "/>".
  bool StartTag(std::size_t level, bool& empty) {
    if (level >= kMaxReceivedDepth) {
      tooDeep_ = true;
      return false;
    }
    const std::string_view name = lexer_.value();
    ReceivedNode* node = AddElement(name.data(), name.size(), level);
    open_[level] = {name.data(), name.size(), node, false};
    if (building_ && node == nullptr) return false;
    for (;;) {
      const XmlToken token = lexer_.InTag();
      if (token == XmlToken::kTagEnd || token == XmlToken::kEmptyTagEnd) {
        empty = token == XmlToken::kEmptyTagEnd;
        return true;
      }
      if (token != XmlToken::kAttribute) return false;
    }
  }

  // After kText: kept when it is the element's first child node and not blank.
  bool TextNode(Open& open) {
    if (!building_ || open.hasChild) return lexer_.Text(nullptr);
    std::string& texts = tree_.texts_;
    const std::size_t start = texts.size();
    texts += '\0';  // for its length
    const bool read = lexer_.Text(&texts);
    if (lexer_.blank()) {
      texts.resize(start);
    } else {
      open.hasChild = true;
      KeepText(open, start);
    }
    return read;
  }

  // The first child node of parent (none at the document's level): its text, if it is one.
  void TakeChild(Open* parent, const char* text, std::size_t length) {
    if (parent == nullptr || parent->hasChild) return;
    parent->hasChild = true;
    if (text == nullptr || !building_) return;
    const std::size_t start = tree_.texts_.size();
    tree_.texts_ += '\0';
    tree_.texts_.append(text, length);
    KeepText(*parent, start);
  }

  // The texts after start are the element's first text: cut at a NUL (from a character
  // reference), as the library hands it out; its length goes before it.
  void KeepText(const Open& open, std::size_t start) {
    std::string& texts = tree_.texts_;
    if (lexer_.TakeDecodedReference()) {
      const std::size_t nul = texts.find('\0', start + 1);
      if (nul != std::string::npos) texts.resize(nul);
    }
    const std::size_t length = texts.size() - start - 1;
    texts[start] = static_cast<char>(std::min<std::size_t>(length, 255));
    if (length >= 255) texts += '\0';
    open.node->text = static_cast<std::uint32_t>(start);  // < kNoText
  }

  // A node for the element when the first element is being read.
  ReceivedNode* AddElement(const char* name, std::size_t length, std::size_t level) {
    if (!building_) return nullptr;
    const auto offset = static_cast<std::size_t>(name - tree_.text_);
    if (offset >= kOffsetLimit || level >= kLevels) {  // received text never asks for it
      tooDeep_ = true;
      return nullptr;
    }
    // Made in place: a node put together beside it and copied costs a stall per element.
    tree_.nodes_.emplace_back(
        static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(level),
        static_cast<std::uint32_t>(std::min<std::size_t>(length, ReceivedNode::kLongName)));
    return &tree_.nodes_.back();
  }

  ReceivedTree& tree_;
  LocaleXmlLexer lexer_;
  bool building_ = true;
  bool tooDeep_ = false;
  std::size_t depth_ = 0;  // elements open
  std::array<Open, kMaxReceivedDepth> open_;
};

ReceivedTree::ReceivedTree(const char* text) : text_(text) {
  const std::size_t length = BoundedLength(text);
  if (length == kUnbounded || length == 0) return;
  TreeReader reader(*this, text, length);
  reader.Read();
  if (reader.TooDeep() || (reader.WalkNeeded() && !IsParseable(text))) {
    nodes_.clear();
    texts_.clear();
    rootComplete_ = false;
  }
}

std::string_view XmlElement::Name() const {
  const char* name = tree_->text_ + node_->nameOffset;
  if (node_->nameLength < ReceivedNode::kLongName) return std::string_view(name, node_->nameLength);
  return std::string_view(name, static_cast<std::size_t>(LibraryNameEnd(name) - name));
}

}  // namespace hl7xml
