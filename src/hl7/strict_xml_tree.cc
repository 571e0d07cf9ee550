// Received XML read into a flat tree in one pass without recursion, refusing what is ill-formed.
#include "hl7/strict_xml_tree.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/placed_values.h"  // PlaceDigits
#include "core/xml_lexer.h"
#include "core/xml_parse.h"  // kMaxReceivedDepth, kMaxReceivedSize

namespace hl7 {
namespace {

using hl7xml::kXmlMarkup;
using hl7xml::kXmlNameChar;
using hl7xml::kXmlNameStart;
using hl7xml::kXmlSpace;

bool Is(char c, std::uint8_t kind) { return hl7xml::IsStrict(c, kind); }

bool IsBlank(std::string_view text) {
  for (const char c : text) {
    if (!Is(c, kXmlSpace)) return false;
  }
  return true;
}

// How often c stands in text, eight bytes at a time.
std::size_t Occurrences(std::string_view text, char c) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
  const std::uint64_t pattern = kOnes * static_cast<unsigned char>(c);
  std::size_t count = 0;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    const std::uint64_t same = word ^ pattern;  // a zero byte where c stands
    const std::uint64_t zero = ~(((same & kLow7) + kLow7) | same | kLow7);  // its top bit, exactly
    count += static_cast<std::size_t>(((zero >> 7) * kOnes) >> 56);
  }
  for (; at < text.size(); ++at) count += text[at] == c ? 1 : 0;
  return count;
}

}  // namespace

bool StrictXmlTree::holdsText(std::uint32_t index) const {
  const Element& element = elements_[index];
  return element.firstChild == kNone ? !IsBlank(text(index)) : element.holdsText;
}

class StrictXmlTree::Reader {
 public:
  explicit Reader(StrictXmlTree& tree)
      : text_(tree.text_),
        elements_(tree.elements_),
        decoded_(tree.decoded_),
        error_(tree.error_) {}

  bool Document() {
    if (text_.size() > hl7xml::kMaxReceivedSize) {
      error_ =
          "the document is longer than " + std::to_string(hl7xml::kMaxReceivedSize >> 20) + " MiB";
      return false;
    }
    const std::size_t nul = text_.find('\0');
    if (nul != std::string_view::npos) return FailAt(nul, "a NUL byte");
    if (text_.substr(0, 3) == "\xef\xbb\xbf") at_ = 3;
    latin1_ = DeclaresLatin1();
    if (!Misc()) return false;
    if (!Peek('<') || !Is(Next(1), kXmlNameStart)) return Fail("no document element");
    // An element has a start tag and most have an end tag: half the "<" is room for them as a rule.
    elements_.reserve(Occurrences(text_, '<') / 2 + 4);
    open_.reserve(32);
    if (!Elements() || !Misc()) return false;
    return at_ == text_.size() || Fail("text after the document element");
  }

 private:
  struct Open {
    std::uint32_t index;
    std::uint32_t lastChild;  // its last child so far
  };

  // The byte ahead of the read position, NUL past the end (the text holds no NUL).
  char Next(std::size_t ahead) const {
    return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0';
  }
  bool Peek(char c) const { return at_ < text_.size() && text_[at_] == c; }
  bool At(std::string_view s) const { return text_.compare(at_, s.size(), s) == 0; }

  bool FailAt(std::size_t position, const std::string& what) {
    const std::size_t lineStart = text_.rfind('\n', position == 0 ? 0 : position - 1);
    const std::size_t line =
        1 + std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(position), '\n');
    const std::size_t column =
        lineStart == std::string_view::npos || position == 0 ? position + 1 : position - lineStart;
    error_ = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what;
    return false;
  }
  bool Fail(const std::string& what) { return FailAt(std::min(at_, text_.size()), what); }

  // The scans keep the position in a local: a store through a char pointer could change a member.
  std::size_t Span(std::size_t at, std::uint8_t kind) const {
    const char* const data = text_.data();
    const std::size_t size = text_.size();
    while (at < size && Is(data[at], kind)) ++at;
    return at;
  }

  bool SkipSpace() {
    const std::size_t start = at_;
    at_ = Span(start, kXmlSpace);
    return at_ > start;
  }

  // Steps past the end text of a construct that starts at the read position.
  bool SkipPast(std::string_view end, const char* what) {
    const std::size_t found = text_.find(end, at_);
    if (found == std::string_view::npos) return Fail(std::string(what) + " without its end");
    at_ = found + end.size();
    return true;
  }

  // Whether the document starts with an XML declaration naming ISO-8859-1, whose bytes are its
  // characters: a character reference below 256 then stands for one byte.
  bool DeclaresLatin1() const {
    if (!At("<?xml")) return false;
    const std::size_t end = text_.find("?>", at_);
    const std::size_t name = text_.find("encoding", at_);
    if (end == std::string_view::npos || name == std::string_view::npos || name > end) {
      return false;
    }
    std::size_t at = text_.find_first_of("\"'", name);
    if (at == std::string_view::npos || at > end) return false;
    const std::size_t close = text_.find(text_[at], at + 1);
    if (close == std::string_view::npos || close > end) return false;
    const std::string_view value = text_.substr(at + 1, close - at - 1);
    constexpr std::string_view kLatin1 = "iso-8859-1";
    return value.size() == kLatin1.size() &&
           std::equal(value.begin(), value.end(), kLatin1.begin(), [](char a, char b) {
             return (a >= 'A' && a <= 'Z' ? static_cast<char>(a + 32) : a) == b;
           });
  }

  // Comments, processing instructions and white space around the document element.
  bool Misc() {
    for (;;) {
      SkipSpace();
      if (At("<?")) {
        if (!SkipPast("?>", "a processing instruction")) return false;
      } else if (At("<!--")) {
        if (!SkipPast("-->", "a comment")) return false;
      } else if (At("<!")) {
        return Fail("a document type declaration is not read");
      } else {
        return true;
      }
    }
  }

  std::string_view Name() {
    const std::size_t start = at_;
    if (at_ < text_.size() && Is(text_[at_], kXmlNameStart)) at_ = Span(at_ + 1, kXmlNameChar);
    return text_.substr(start, at_ - start);
  }

  // Where an element's name has its local part and its last dot.
  struct ElementName {
    std::size_t local = 0;
    std::size_t lastDot = std::string_view::npos;
  };

  // Name(), noting on the way where the prefix ends and where the last dot is.
  std::string_view ElementNameAt(ElementName& shape) {
    const char* const data = text_.data();
    const std::size_t size = text_.size();
    const std::size_t start = at_;
    if (start >= size || !Is(data[start], kXmlNameStart)) return {};
    std::size_t colon = std::string_view::npos;
    std::size_t at = start;
    do {
      const char c = data[at];
      if (c == ':' && colon == std::string_view::npos) colon = at - start;
      if (c == '.') shape.lastDot = at - start;
      ++at;
    } while (at < size && Is(data[at], kXmlNameChar));
    at_ = at;
    shape.local = colon == std::string_view::npos ? 0 : colon + 1;
    return text_.substr(start, at - start);
  }

  std::string_view NameOf(std::uint32_t index) const {
    return text_.substr(elements_[index].nameAt, elements_[index].nameLength);
  }

  // The document element and all inside it, the open elements on a stack of their own.
  bool Elements() {
    do {
      if (at_ >= text_.size()) {
        return Fail("the document ends inside <" + std::string(NameOf(open_.back().index)) + ">");
      }
      bool read;
      if (text_[at_] != '<') {
        read = Text();
      } else {
        switch (Next(1)) {
          case '/':
            read = EndTag();
            break;
          case '!':
            if (At("<!--")) {
              read = SkipPast("-->", "a comment");
            } else if (At("<![CDATA[")) {
              read = CharacterData();
            } else {
              read = Fail("a markup declaration inside an element");
            }
            break;
          case '?':
            read = SkipPast("?>", "a processing instruction");
            break;
          default:
            read = StartTag();
        }
      }
      if (!read) return false;
    } while (!open_.empty());
    return true;
  }

  bool StartTag() {
    const std::size_t tagStart = at_++;
    ElementName shape;
    const std::string_view name = ElementNameAt(shape);
    if (name.empty()) return Fail("an element name must follow \"<\"");
    if (open_.size() >= hl7xml::kMaxReceivedDepth) {
      return FailAt(tagStart,
                    "elements nested deeper than " + std::to_string(hl7xml::kMaxReceivedDepth));
    }
    const auto index = static_cast<std::uint32_t>(elements_.size());
    AddElement(tagStart + 1, name, shape);
    if (!open_.empty()) Attach(index);
    if (Peek('>')) return Opened(index);  // the common case: no attribute
    for (;;) {
      const bool spaced = SkipSpace();
      if (Peek('/') && Next(1) == '>') {
        at_ += 2;
        return true;
      }
      if (Peek('>')) return Opened(index);
      if (!spaced) return Fail("\">\" or an attribute expected in <" + std::string(name) + ">");
      if (!Attribute()) return false;
    }
  }

  bool Opened(std::uint32_t index) {
    ++at_;
    open_.emplace_back();  // filled in place: a copy of a fresh struct stalls the store
    open_.back().index = index;
    open_.back().lastChild = kNone;
    return true;
  }

  // Each field stored in place: a copy of an element built aside stalls on its fresh stores.
  void AddElement(std::size_t nameAt, std::string_view name, const ElementName& shape) {
    Element& element = elements_.emplace_back();
    element.nameAt = static_cast<std::uint32_t>(nameAt);
    element.nameLength = static_cast<std::uint32_t>(name.size());
    element.localAt = static_cast<std::uint32_t>(nameAt + shape.local);
    element.firstChild = kNone;
    element.nextSibling = kNone;
    // The number after the last dot of the local name, as PlaceNumber reads it.
    element.dotted = shape.lastDot != std::string_view::npos && shape.lastDot >= shape.local;
    element.place = static_cast<std::int16_t>(
        element.dotted ? hl7xml::PlaceDigits(name.substr(shape.lastDot + 1)) : 0);
    element.ordered = true;
  }

  // The new element as the last child of the innermost open one. A parent keeps of its own text
  // only whether it is more than white space.
  void Attach(std::uint32_t index) {
    Open& parent = open_.back();
    if (parent.lastChild == kNone) {
      Element& element = elements_[parent.index];
      element.firstChild = index;
      element.holdsText = !IsBlank(Kept(element));
      if (element.decoded) decoded_.resize(element.textAt);  // its text was the last one kept
      element.textLength = 0;
      element.decoded = false;
    } else {
      elements_[parent.lastChild].nextSibling = index;
    }
    const int place = elements_[index].place;
    if (place == 0 || (parent.lastChild != kNone && place < elements_[parent.lastChild].place)) {
      elements_[parent.index].ordered = false;
    }
    parent.lastChild = index;
  }

  std::string_view Kept(const Element& element) const {
    const std::string_view store = element.decoded ? std::string_view(decoded_) : text_;
    return store.substr(element.textAt, element.textLength);
  }

  // name="value" or name='value'; the value is not kept.
  bool Attribute() {
    if (Name().empty()) return Fail("an attribute name expected");
    SkipSpace();
    if (!Peek('=')) return Fail("\"=\" expected after an attribute name");
    ++at_;
    SkipSpace();
    if (!Peek('"') && !Peek('\'')) return Fail("a quoted attribute value expected");
    const char* value = text_.data() + at_ + 1;
    const std::size_t rest = text_.size() - at_ - 1;
    const auto* close = static_cast<const char*>(std::memchr(value, text_[at_], rest));
    if (close == nullptr) return Fail("an attribute value without its end");
    if (std::memchr(value, '<', static_cast<std::size_t>(close - value)) != nullptr) {
      return Fail("\"<\" inside an attribute value");
    }
    at_ = static_cast<std::size_t>(close - text_.data()) + 1;
    return true;
  }

  bool EndTag() {
    if (ClosesOpen()) return true;
    const std::size_t tagStart = at_;
    at_ += 2;
    const std::string_view name = Name();
    SkipSpace();
    if (!Peek('>')) return Fail("\">\" expected to end the end tag");
    const std::string_view open = NameOf(open_.back().index);
    if (name != open) {
      return FailAt(tagStart,
                    "</" + std::string(name) + "> where </" + std::string(open) + "> belongs");
    }
    ++at_;
    open_.pop_back();
    return true;
  }

  // The common end tag: the innermost open element's name, at once ">" or white space; read.
  bool ClosesOpen() {
    const std::string_view open = NameOf(open_.back().index);
    std::size_t at = at_ + 2;
    if (text_.size() - at <= open.size()) return false;
    for (const char c : open) {
      if (text_[at++] != c) return false;
    }
    if (text_[at] != '>') return false;
    at_ = at + 1;
    open_.pop_back();
    return true;
  }

  bool CharacterData() {
    at_ += 9;
    const std::size_t end = text_.find("]]>", at_);
    if (end == std::string_view::npos) return Fail("a CDATA section without its end");
    KeepWritten(at_, end - at_);
    at_ = end + 3;
    return true;
  }

  // Text up to the next markup, entities and character references resolved.
  bool Text() {
    while (at_ < text_.size() && text_[at_] != '<') {
      const std::size_t start = at_;
      at_ = TextRunEnd(start);
      KeepWritten(start, at_ - start);
      if (Peek('&') && !Reference()) return false;
    }
    return true;
  }

  std::size_t TextRunEnd(std::size_t at) const {
    const char* const data = text_.data();
    const std::size_t size = text_.size();
    while (at < size && !Is(data[at], kXmlMarkup)) ++at;
    return at;
  }

  bool Reference() {
    const std::size_t reach = std::min<std::size_t>(11, text_.size() - at_);
    const auto* semicolon = static_cast<const char*>(std::memchr(text_.data() + at_, ';', reach));
    if (semicolon == nullptr) return Fail("\"&\" that starts no entity (write &amp;)");
    const std::size_t end = static_cast<std::size_t>(semicolon - text_.data());
    const std::string_view body = text_.substr(at_ + 1, end - at_ - 1);
    for (const hl7xml::XmlNamedEntity& entity : hl7xml::kXmlNamedEntities) {
      if (body == entity.name) {
        KeepDecoded(&entity.character, 1);
        at_ = end + 1;
        return true;
      }
    }
    if (body.size() < 2 || body[0] != '#') {
      return Fail("unknown entity &" + std::string(body) + ";");
    }
    const bool hex = body[1] == 'x';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    unsigned long code = 0;
    for (const char c : digits) {
      const int value = hex ? hl7xml::HexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
      if (value < 0) return Fail("a malformed character reference");
      code = code * (hex ? 16 : 10) + static_cast<unsigned long>(value);
    }
    if (digits.empty() || code > 0x10ffff) return Fail("a malformed character reference");
    char bytes[4];
    if (latin1_ && code < 0x100) {
      bytes[0] = static_cast<char>(code);
      KeepDecoded(bytes, 1);
    } else {
      KeepDecoded(bytes, hl7xml::EncodeUtf8(code, bytes));
    }
    at_ = end + 1;
    return true;
  }

  // A run of the text read, as character data of the innermost open element: a first run stays a
  // view, a later one joins it in the store of decoded texts.
  void KeepWritten(std::size_t start, std::size_t length) {
    if (length == 0) return;
    Element& element = elements_[open_.back().index];
    if (element.firstChild != kNone) {
      element.holdsText = element.holdsText || !IsBlank(text_.substr(start, length));
    } else if (element.textLength == 0) {
      element.textAt = static_cast<std::uint32_t>(start);
      element.textLength = static_cast<std::uint32_t>(length);
      element.decoded = false;
    } else {
      Append(element, text_.data() + start, length);
    }
  }

  void KeepDecoded(const char* bytes, std::size_t length) {
    Element& element = elements_[open_.back().index];
    if (element.firstChild != kNone) {
      element.holdsText = element.holdsText || !IsBlank(std::string_view(bytes, length));
    } else {
      Append(element, bytes, length);
    }
  }

  // Adds to an element's text in the store; its text so far is moved there first. The innermost
  // open element without children owns the end of the store.
  void Append(Element& element, const char* bytes, std::size_t length) {
    if (!element.decoded) {
      const auto at = static_cast<std::uint32_t>(decoded_.size());
      decoded_.append(text_.data() + element.textAt, element.textLength);
      element.textAt = at;
      element.decoded = true;
    }
    decoded_.append(bytes, length);
    element.textLength += static_cast<std::uint32_t>(length);
  }

  std::string_view text_;
  std::vector<Element>& elements_;
  std::string& decoded_;
  std::string& error_;
  std::size_t at_ = 0;
  std::vector<Open> open_;
  bool latin1_ = false;
};

bool StrictXmlTree::read(std::string_view text) {
  text_ = text;
  elements_.clear();
  decoded_.clear();
  error_.clear();
  if (Reader(*this).Document()) return true;
  elements_.clear();
  decoded_.clear();
  return false;
}

}  // namespace hl7
