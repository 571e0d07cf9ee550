// Received XML read into a flat tree in one pass over the strict lexer's tokens, without recursion,
// refusing what is ill-formed.
#include "hl7/strict_xml_tree.h"

#include <cstring>

#include "core/placed_values.h"  // PlaceDigits
#include "core/xml_lexer.h"
#include "core/xml_parse.h"  // kMaxReceivedDepth, kMaxReceivedSize

namespace hl7 {
namespace {

bool IsBlank(std::string_view text) {
  for (const char c : text) {
    if (!hl7xml::IsStrict(c, hl7xml::kXmlSpace)) return false;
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

// The tree of the lexer's tokens: it keeps the open elements on a stack of their own.
class StrictXmlTree::Reader {
 public:
  explicit Reader(StrictXmlTree& tree)
      : text_(tree.text_),
        lexer_(tree.text_),
        elements_(tree.elements_),
        decoded_(tree.decoded_),
        error_(tree.error_) {}

  bool Document() {
    if (text_.size() > hl7xml::kMaxReceivedSize) {
      error_ =
          "the document is longer than " + std::to_string(hl7xml::kMaxReceivedSize >> 20) + " MiB";
      return false;
    }
    if (!lexer_.Start()) return Failed();
    XmlToken token = Misc();
    if (token != XmlToken::kStartTag) return Fail(token, "no document element");
    // An element has a start tag and most have an end tag: half the "<" is room for them as a rule.
    elements_.reserve(Occurrences(text_, '<') / 2 + 4);
    open_.reserve(32);
    if (!Elements()) return false;
    token = Misc();
    return token == XmlToken::kEnd || Fail(token, "text after the document element");
  }

 private:
  using XmlToken = hl7xml::XmlToken;

  struct Open {
    std::uint32_t index;
    std::uint32_t lastChild;  // its last child so far
  };

  bool Failed() {
    error_ = lexer_.error();
    return false;
  }
  bool FailAt(std::size_t position, const std::string& what) {
    lexer_.Fail(position, what);
    return Failed();
  }
  // Where the token read last starts, unless the lexer has said what is wrong.
  bool Fail(XmlToken token, const std::string& what) {
    return token == XmlToken::kError ? Failed() : FailAt(lexer_.at(), what);
  }

  // Comments, processing instructions and white space around the document element; the token
  // after them.
  XmlToken Misc() {
    XmlToken token;
    do {
      token = lexer_.Prolog();
    } while (token == XmlToken::kComment || token == XmlToken::kInstruction);
    return token;
  }

  std::string_view NameOf(std::uint32_t index) const {
    return text_.substr(elements_[index].nameAt, elements_[index].nameLength);
  }

  // The document element, its start tag read, and all inside it.
  bool Elements() {
    if (!StartTag()) return false;
    while (!open_.empty()) {
      switch (lexer_.Content(openName_)) {
        case XmlToken::kStartTag:
          if (!StartTag()) return false;
          break;
        case XmlToken::kEndTag:
          open_.pop_back();
          if (!open_.empty()) openName_ = NameOf(open_.back().index);
          break;
        case XmlToken::kText:
        case XmlToken::kCData:
          KeepWritten(lexer_.value());
          break;
        case XmlToken::kReference:
          KeepDecoded(lexer_.value());
          break;
        case XmlToken::kEnd:
          return FailAt(lexer_.at(), "the document ends inside <" + std::string(openName_) + ">");
        case XmlToken::kError:
          return Failed();
        default:
          break;  // a comment or a processing instruction
      }
    }
    return true;
  }

  // After the lexer's kStartTag: the element, its attributes and the end of its tag.
  bool StartTag() {
    if (open_.size() >= hl7xml::kMaxReceivedDepth) {
      return FailAt(lexer_.at(),
                    "elements nested deeper than " + std::to_string(hl7xml::kMaxReceivedDepth));
    }
    const auto index = static_cast<std::uint32_t>(elements_.size());
    const std::string_view name = lexer_.value();
    AddElement(name);
    if (!open_.empty()) Attach(index);
    for (;;) {
      switch (lexer_.InTag()) {
        case XmlToken::kAttribute:
          break;  // not kept
        case XmlToken::kTagEnd:
          open_.emplace_back();  // filled in place: a copy of a fresh struct stalls the store
          open_.back().index = index;
          open_.back().lastChild = kNone;
          openName_ = name;
          return true;
        case XmlToken::kEmptyTagEnd:
          return true;
        default:
          return Failed();
      }
    }
  }

  // Each field stored in place: a copy of an element built aside stalls on its fresh stores.
  void AddElement(std::string_view name) {
    const std::size_t local = lexer_.localStart();
    const std::size_t lastDot = lexer_.lastDot();
    const auto nameAt = static_cast<std::size_t>(name.data() - text_.data());
    Element& element = elements_.emplace_back();
    element.nameAt = static_cast<std::uint32_t>(nameAt);
    element.nameLength = static_cast<std::uint32_t>(name.size());
    element.localAt = static_cast<std::uint32_t>(nameAt + local);
    element.firstChild = kNone;
    element.nextSibling = kNone;
    // The number after the last dot of the local name, as PlaceNumber reads it.
    element.dotted = lastDot != std::string_view::npos && lastDot >= local;
    element.place = static_cast<std::int16_t>(
        element.dotted ? hl7xml::PlaceDigits(name.substr(lastDot + 1)) : 0);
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

  // A run of the text read, as character data of the innermost open element: a first run stays a
  // view, a later one joins it in the store of decoded texts.
  void KeepWritten(std::string_view run) {
    if (run.empty()) return;
    Element& element = elements_[open_.back().index];
    if (element.firstChild != kNone) {
      element.holdsText = element.holdsText || !IsBlank(run);
    } else if (element.textLength == 0) {
      element.textAt = static_cast<std::uint32_t>(run.data() - text_.data());
      element.textLength = static_cast<std::uint32_t>(run.size());
      element.decoded = false;
    } else {
      Append(element, run);
    }
  }

  void KeepDecoded(std::string_view bytes) {
    Element& element = elements_[open_.back().index];
    if (element.firstChild != kNone) {
      element.holdsText = element.holdsText || !IsBlank(bytes);
    } else {
      Append(element, bytes);
    }
  }

  // Adds to an element's text in the store; its text so far is moved there first. The innermost
  // open element without children owns the end of the store.
  void Append(Element& element, std::string_view bytes) {
    if (!element.decoded) {
      const auto at = static_cast<std::uint32_t>(decoded_.size());
      decoded_.append(text_.data() + element.textAt, element.textLength);
      element.textAt = at;
      element.decoded = true;
    }
    decoded_.append(bytes);
    element.textLength += static_cast<std::uint32_t>(bytes.size());
  }

  std::string_view text_;
  hl7xml::XmlLexer lexer_;
  std::vector<Element>& elements_;
  std::string& decoded_;
  std::string& error_;
  std::vector<Open> open_;
  std::string_view openName_;  // of the innermost open element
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
