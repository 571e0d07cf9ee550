// Received XML read into a compact tree by a reader of our own that reads the text exactly as the
// DOM library does (its white space condensing, entities, encodings and the place it stops at),
// one small step per kind of node, keeping only the texts the tree holds.
#include "core/received_tree.h"

#include <tinyxml.h>  // whether the process has the library condense white space

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <vector>

#include "core/xml_lexer.h"
#include "core/xml_parse.h"

namespace hl7xml {
namespace {

constexpr std::uint32_t kOffsetLimit = std::uint32_t{1} << 24;
constexpr std::uint32_t kLevels = 256;
static_assert(kMaxReceivedSize <= kOffsetLimit && kMaxReceivedDepth <= kLevels,
              "a node's fields hold every offset and depth of received text");

constexpr std::size_t kLongRun = 4096;

// The library's byte classes. A byte from 127 up is a letter to it, and white space only if the
// locale says so, which is asked for each such byte.
std::uint8_t ClassOf(char c) { return LibraryClass(c); }
bool IsNameStart(char c) { return (ClassOf(c) & kXmlNameStart) != 0; }

// Appends a run of a text with room for what a kept text ends with, so that a long text grows its
// store once rather than twice its size.
void AppendRun(std::string& out, const char* run, std::size_t length) {
  if (length > kLongRun) out.reserve(out.size() + length + 2);
  out.append(run, length);
}

// The library's case-blind comparison: the locale's tolower of each byte, a prefix match.
bool StartsWithIgnoringCase(const char* p, const char* prefix) {
  for (; *prefix != '\0'; ++p, ++prefix) {
    if (*p == '\0' || std::tolower(*p) != std::tolower(*prefix)) return false;
  }
  return true;
}

// Whether some byte is from 127 up, eight at a time: a byte plus one carries into the top bit
// from 127 up (and a carry comes only from 255, which is high already).
bool HasHigh(const char* text, std::size_t length) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kTops = 0x8080808080808080u;
  std::uint64_t seen = 0;
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + i, sizeof word);
    seen |= word | (word + kOnes);
  }
  for (; i < length; ++i) seen |= static_cast<unsigned char>(text[i]) >= 127 ? kTops : 0;
  return (seen & kTops) != 0;
}

std::size_t CountHigh(const char* from, const char* to) {
  std::size_t count = 0;
  for (const char* p = from; p < to; ++p) count += static_cast<unsigned char>(*p) >= 127 ? 1 : 0;
  return count;
}

// A code point in UTF-8 as the library writes it: nothing from 0x200000 up.
void AppendUtf8(unsigned long code, std::string& out) {
  char bytes[4];
  out.append(bytes, EncodeUtf8(code, bytes));
}

}  // namespace

// The library's reading, which the reader follows (each rule has rows in received_tree_test.cc):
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
// Reads text as the library's parser does: the document's nodes in order, the first element's
// subtree into the tree, the rest only as far as the library would read it, for its depth. Every
// step answers the position after what it read, or null where the library stops with an error.
//
// The library's depth bound (IsParseable) walks the text once more; the reader spares that walk
// where it can tell that the walk would follow the library exactly, and so find the depth the
// reader found: no duplicate attribute, no declaration the walk reads otherwise, and every byte
// from 127 up read where the walk reads it as the library does.
class TreeReader {
 public:
  TreeReader(ReceivedTree& tree, const char* text, std::size_t length)
      : tree_(tree),
        end_(text + length),
        highBytes_(HasHigh(text, length) ? CountHigh(text, text + length) : 0) {}

  void Read(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    utf8_ = u[0] == 0xef && u[1] == 0xbb && u[2] == 0xbf;
    encodingKnown_ = utf8_;
    p = SkipDocumentSpace(p);
    while (*p == '<') {
      const XmlNodeKind kind = Identify(p);
      p = kind == XmlNodeKind::kElement ? DocumentElement(p) : Node(p, kind, nullptr);
      if (p == nullptr || tooDeep_) return;
      p = SkipDocumentSpace(p);
    }
  }

  bool TooDeep() const { return tooDeep_; }
  bool WalkNeeded() const { return walkMayDiffer_ || safeHighBytes_ != highBytes_; }

 private:
  // An element being read, with what the tree keeps of it.
  struct Open {
    const char* name;
    std::size_t length;
    ReceivedNode* node;  // when built; a deque keeps it in place as it grows
    bool hasChild;       // its first child node is known
  };

  bool IsSpace(char c) {
    const std::uint8_t bits = ClassOf(c);
    if ((bits & kXmlHigh) == 0) return (bits & kXmlSpace) != 0;
    if (std::isspace(static_cast<unsigned char>(c)) == 0) return false;
    walkMayDiffer_ = true;  // the walk takes no byte from 128 up for white space
    return true;
  }

  const char* SkipSpace(const char* p) {
    for (;;) {
      const std::uint8_t bits = ClassOf(*p);
      if ((bits & (kXmlSpace | kXmlHigh)) == 0) return p;
      if (utf8_ && IsLibraryUtf8Space(p)) {
        p += 3;
      } else if (IsSpace(*p)) {
        ++p;
      } else {
        return p;
      }
    }
  }

  // Bytes from 127 up that the walk reads as the library does.
  void CountSafe(const char* from, const char* to) {
    if (highBytes_ != 0) safeHighBytes_ += CountHigh(from, to);
  }

  // At "<": what the library makes of the node here.
  XmlNodeKind Identify(const char* p) {
    return IsDeclarationStart(p) ? XmlNodeKind::kDeclaration : LibraryNodeAt(p);
  }

  // "<?xml" in any case, as the locale lowers it; the walk tells only the lowercase form.
  bool IsDeclarationStart(const char* p) {
    if (p[1] != '?' && (ClassOf(p[1]) & kXmlHigh) == 0) return false;
    const bool declaration = StartsWithIgnoringCase(p, "<?xml");
    if (std::strncmp(p, "<?xml", 5) != 0 && StartsWithAsciiNoCase(p, "<?xml")) {
      walkMayDiffer_ = true;
    }
    return declaration;
  }

  // The node at "<" other than an element, in the element parent (null at the document's level).
  const char* Node(const char* p, XmlNodeKind kind, Open* parent) {
    const char* from = p;
    switch (kind) {
      case XmlNodeKind::kElement:
        return nullptr;  // read by the caller
      case XmlNodeKind::kDeclaration:
        TakeChild(parent, nullptr, 0);
        return Declaration(p, parent == nullptr);
      case XmlNodeKind::kComment:
      case XmlNodeKind::kUnknown: {
        TakeChild(parent, nullptr, 0);
        const char* end = LibraryNodeEnd(p, kind);
        p = end != nullptr ? end : end_;
        break;
      }
      case XmlNodeKind::kCData:
        p = CData(p, parent);
        break;
    }
    if (p != nullptr) CountSafe(from, p);  // the walk skips their bodies as the library does
    return p;
  }

  // The first element ends the tree; the elements after it are read for their depth only.
  const char* DocumentElement(const char* p) {
    if (!building_) return Element(p);
    const char* end = Element(p);
    tree_.rootComplete_ = end != nullptr;
    building_ = false;
    return end;
  }

  // White space between the document's nodes: a byte order mark in UTF-8 is read alike by the
  // walk.
  const char* SkipDocumentSpace(const char* p) {
    const char* from = p;
    p = SkipSpace(p);
    CountSafe(from, p);
    return p;
  }

  // Its text is kept raw, blank or not; the library stops when the text ends at its "]]>".
  const char* CData(const char* p, Open* parent) {
    const char* body = p + 9;
    const char* end = LibraryNodeEnd(p, XmlNodeKind::kCData);
    const char* bodyEnd = end != nullptr ? end - 3 : end_;
    TakeChild(parent, body, static_cast<std::size_t>(bodyEnd - body));
    if (end == nullptr || *end == '\0') return nullptr;
    return end;
  }

  // An element of the document at "<" and everything in it, read without recursion; the position
  // after it.
  const char* Element(const char* p) {
    bool empty = false;
    p = StartTag(p, 0, empty);
    if (p == nullptr || empty) return p;
    depth_ = 1;
    for (;;) {
      Open& open = open_[depth_ - 1];
      const char* from = p;
      p = SkipSpace(p);
      if (*p == '\0') return nullptr;
      if (*p != '<') {
        p = TextNode(condensed_ ? p : from, open);
        if (p == nullptr) return nullptr;
        CountSafe(from, p);
        continue;  // at "<"; no white space to skip
      }
      CountSafe(from, p);
      if (p[1] == '/') {
        p = EndTag(p, open);
        if (p == nullptr) return nullptr;
        if (--depth_ == 0) return p;
        continue;
      }
      const XmlNodeKind kind = Identify(p);
      if (kind == XmlNodeKind::kElement) {
        TakeChild(&open, nullptr, 0);
        p = StartTag(p, depth_, empty);
        if (p == nullptr) return nullptr;
        if (!empty) ++depth_;
      } else {
        p = Node(p, kind, &open);
        if (p == nullptr) return nullptr;
      }
    }
  }

  // "<" name attributes, then ">" or "/>"; the element opens at level.
  const char* StartTag(const char* p, std::size_t level, bool& empty) {
    if (level >= kMaxReceivedDepth) {
      tooDeep_ = true;
      return nullptr;
    }
    p = SkipSpace(p + 1);
    const char* name = p;
    const char* nameEnd = ReadName(p);
    const std::size_t length = nameEnd != nullptr ? static_cast<std::size_t>(nameEnd - name) : 0;
    ReceivedNode* node = AddElement(name, length, level);
    open_[level] = {name, length, node, false};
    if ((building_ && node == nullptr) || nameEnd == nullptr || *nameEnd == '\0') return nullptr;
    p = nameEnd;
    attributes_.clear();
    for (;;) {
      p = SkipSpace(p);
      if (*p == '\0') return nullptr;
      if (*p == '/' || *p == '>') {
        if (HasDuplicateAttribute()) return nullptr;
        empty = *p == '/';
        if (empty && p[1] != '>') return nullptr;
        return p + (empty ? 2 : 1);
      }
      p = Attribute(p, false, nullptr);
      if (p == nullptr || *p == '\0') return nullptr;
    }
  }

  static const char* ReadName(const char* p) {
    return IsNameStart(*p) ? LibraryNameEnd(p) : nullptr;
  }

  // The library refuses an element with two attributes of one name, and stops; the walk does not.
  bool HasDuplicateAttribute() {
    if (attributes_.size() < 2) return false;
    std::sort(attributes_.begin(), attributes_.end());
    if (std::adjacent_find(attributes_.begin(), attributes_.end()) == attributes_.end()) {
      return false;
    }
    walkMayDiffer_ = true;
    return true;
  }

  // name = value, the value quoted or not; a declaration's value is decoded into value.
  const char* Attribute(const char* p, bool inDeclaration, std::string* value) {
    const char* name = p;
    const char* nameEnd = ReadName(p);
    if (nameEnd == nullptr || *nameEnd == '\0') return nullptr;
    if (!inDeclaration) attributes_.emplace_back(name, static_cast<std::size_t>(nameEnd - name));
    p = SkipSpace(nameEnd);
    if (*p != '=') return nullptr;
    p = SkipSpace(p + 1);
    if (*p == '\0') return nullptr;
    if (value != nullptr) value->clear();
    const char* from = p;
    if (*p == '"' || *p == '\'') {
      p = Characters(p + 1, *p, false, value);
      if (p == nullptr) return nullptr;
      if (!inDeclaration) CountSafe(from, p);
      rawValue_ = std::string_view(from, static_cast<std::size_t>(p - from));
      ++p;  // the quote
      return *p != '\0' ? p : nullptr;
    }
    for (; *p != '\0' && !IsSpace(*p) && *p != '/' && *p != '>'; ++p) {
      if (*p == '"' || *p == '\'') return nullptr;
      if (value != nullptr) *value += *p;
    }
    rawValue_ = std::string_view(from, static_cast<std::size_t>(p - from));
    return p;
  }

  // "<?xml" then attributes up to ">". The document's first declaration sets the encoding of the
  // rest, unless a byte order mark did.
  const char* Declaration(const char* p, bool atDocumentLevel) {
    p += 5;
    std::string encoding;
    bool encodingAmpersand = false;
    while (*p != '\0') {
      if (*p == '>') {
        if (atDocumentLevel && !encodingKnown_) TakeEncoding(encoding, encodingAmpersand);
        return p + 1;
      }
      p = SkipSpace(p);
      const char* keyword = DeclarationKeyword(p);
      if (keyword != nullptr) {
        const bool isEncoding = std::strcmp(keyword, "encoding") == 0;
        std::string value;
        p = Attribute(p, true, &value);
        if (p == nullptr) return nullptr;
        if (isEncoding) {
          encoding = value.c_str();  // up to a NUL, as the library hands it out
          encodingAmpersand = rawValue_.find('&') != std::string_view::npos;
        }
      } else {
        while (*p != '\0' && *p != '>' && !IsSpace(*p)) ++p;
      }
    }
    return nullptr;
  }

  const char* DeclarationKeyword(const char* p) {
    const char* found = nullptr;
    for (const char* keyword : {"version", "encoding", "standalone"}) {
      if (found == nullptr && *p != '\0' && StartsWithIgnoringCase(p, keyword)) found = keyword;
      if (std::strncmp(p, keyword, std::strlen(keyword)) != 0 &&
          StartsWithAsciiNoCase(p, keyword)) {
        walkMayDiffer_ = true;  // the walk cannot know how the locale lowers it
      }
    }
    return found;
  }

  void TakeEncoding(const std::string& name, bool hadAmpersand) {
    if (hadAmpersand) walkMayDiffer_ = true;  // the walk reads the value undecoded
    encodingKnown_ = true;
    utf8_ = name.empty() || StartsWithIgnoringCase(name.c_str(), "UTF-8") ||
            StartsWithIgnoringCase(name.c_str(), "UTF8");
  }

  // "</" name, white space, ">".
  const char* EndTag(const char* p, const Open& open) {
    p += 2;
    if (!SameName(p, open)) return nullptr;
    p = SkipSpace(p + open.length);
    return *p == '>' ? p + 1 : nullptr;
  }

  // Whether the open element's name stands at p, up to the text's NUL at the latest.
  bool SameName(const char* p, const Open& open) const {
    return NameStandsAt(p, std::string_view(open.name, open.length), end_);
  }

  // A text up to "<": kept when it is the element's first child node and not blank.
  const char* TextNode(const char* p, Open& open) {
    if (!building_ || open.hasChild) return Characters(p, '<', condensed_, nullptr);
    std::string& texts = tree_.texts_;
    const std::size_t start = texts.size();
    texts += '\0';  // for its length
    if (condensed_) {
      // Most texts are one run of plain characters up to "<": kept as they stand.
      const char* end = p;
      while ((ClassOf(*end) & (kXmlMarkup | kXmlHigh | kXmlSpace)) == 0) ++end;
      if (*end == '<' && end != p) {
        AppendRun(texts, p, static_cast<std::size_t>(end - p));
        open.hasChild = true;
        KeepText(open, start);
        return end;
      }
    }
    ampersandDropped_ = false;
    const char* end = Characters(p, '<', condensed_, &texts);
    // Condensed, only a reference, or the space kept before an "&" that is then dropped, can
    // leave white space in a text that is not empty.
    const bool blank = texts.size() == start + 1 ||
                       ((referenceDecoded_ || ampersandDropped_ || !condensed_) &&
                        std::all_of(texts.begin() + static_cast<std::ptrdiff_t>(start + 1),
                                    texts.end(), [this](char c) { return IsSpace(c); }));
    if (blank) {
      texts.resize(start);
    } else {
      open.hasChild = true;
      KeepText(open, start);
    }
    return end;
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
    if (referenceDecoded_) {
      const std::size_t nul = texts.find('\0', start + 1);
      if (nul != std::string::npos) texts.resize(nul);
      referenceDecoded_ = false;
    }
    const std::size_t length = texts.size() - start - 1;
    texts[start] = static_cast<char>(std::min<std::size_t>(length, 255));
    if (length >= 255) texts += '\0';
    open.node->text = static_cast<std::uint32_t>(start);  // < kNoText
  }

  // Characters up to the byte end as the library reads them: with condense, white space is
  // condensed (leading and trailing dropped, each run one space). The decoded text goes to out
  // when given. The position of end, or null where the text ends first or a reference is bad.
  const char* Characters(const char* p, char end, bool condense, std::string* out) {
    const std::uint8_t stops =
        kXmlMarkup | kXmlHigh | (end == '<' ? 0 : kXmlQuote) | (condense ? kXmlSpace : 0);
    if (condense) p = SkipSpace(p);
    bool space = false;
    for (;;) {
      const char* run = p;
      while ((ClassOf(*p) & stops) == 0) ++p;
      if (p != run) {
        if (out != nullptr) {
          if (space) *out += ' ';
          AppendRun(*out, run, static_cast<std::size_t>(p - run));
        }
        space = false;
      }
      const char c = *p;
      if (c == '\0') return nullptr;
      if (c == end) return p;
      if (condense && IsSpace(c)) {
        space = true;
        ++p;
        continue;
      }
      if (space && out != nullptr) *out += ' ';
      space = false;
      if (c == '&') {
        p = Entity(p, out);
        if (p == nullptr) return nullptr;
      } else {
        p = Character(p, out);
      }
    }
  }

  // One character other than "&": in UTF-8 a lead byte brings the bytes of its sequence.
  const char* Character(const char* p, std::string* out) {
    const int length = utf8_ ? Utf8StepLength(static_cast<unsigned char>(*p)) : 1;
    for (int i = 1; i < length; ++i) {
      if (!IsUtf8Continuation(p[i])) walkMayDiffer_ = true;  // the walk gives up there
    }
    if (out != nullptr) out->append(p, static_cast<std::size_t>(length));
    return p + length;  // the text does not end inside a sequence (BoundedLength)
  }

  // "&": a character reference, one of the five named entities, or an "&" that the library drops.
  const char* Entity(const char* p, std::string* out) {
    if (p[1] == '#' && p[2] != '\0') return CharacterReference(p, out);
    if (const XmlNamedEntity* entity = LibraryNamedEntityAt(p)) {
      if (out != nullptr) *out += entity->character;
      return p + entity->name.size() + 2;
    }
    ampersandDropped_ = true;
    return p + 1;
  }

  const char* CharacterReference(const char* p, std::string* out) {
    unsigned long code;
    const char* end = LibraryCharacterReference(p, code);
    if (end == nullptr) return nullptr;
    if (out != nullptr) {
      referenceDecoded_ = true;
      if (utf8_) {
        AppendUtf8(code, *out);
      } else {
        *out += static_cast<char>(code);
      }
    }
    return end;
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

 private:
  ReceivedTree& tree_;
  const char* const end_;  // the text's NUL
  const std::size_t highBytes_;
  std::size_t safeHighBytes_ = 0;
  const bool condensed_ = TiXmlBase::IsWhiteSpaceCondensed();
  bool building_ = true;
  bool utf8_ = false;
  bool encodingKnown_ = false;
  bool tooDeep_ = false;
  bool walkMayDiffer_ = false;
  std::string_view rawValue_;      // of the attribute read last
  bool referenceDecoded_ = false;  // a character reference went into the text being kept
  bool ampersandDropped_ = false;  // in the text being kept
  std::size_t depth_ = 0;          // elements open
  std::array<Open, kMaxReceivedDepth> open_;
  std::vector<std::string_view> attributes_;  // of the start tag being read
};

ReceivedTree::ReceivedTree(const char* text) : text_(text) {
  const std::size_t length = BoundedLength(text);
  if (length == kUnbounded || length == 0) return;
  TreeReader reader(*this, text, length);
  reader.Read(text);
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
