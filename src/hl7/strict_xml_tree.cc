// Received XML read into a tree in one pass without recursion, refusing what is not well-formed.
#include "hl7/strict_xml_tree.h"

#include <algorithm>
#include <cstring>

#include "core/xml_parse.h"  // kMaxReceivedDepth, kMaxReceivedSize

namespace hl7 {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsNameStart(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || ((u | 0x20) >= 'a' && (u | 0x20) <= 'z') || c == '_' || c == ':';
}
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
  return -1;
}

// A code point in UTF-8; below 0x80 the byte itself.
void AppendCodePoint(unsigned long code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xc0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xe0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  }
}

}  // namespace

class StrictXmlTree::Reader {
 public:
  Reader(std::string_view text, std::vector<Element>& elements, std::string& error)
      : text_(text), elements_(elements), error_(error) {}

  bool Document() {
    if (text_.size() > hl7xml::kMaxReceivedSize) {
      error_ =
          "the document is longer than " + std::to_string(hl7xml::kMaxReceivedSize >> 20) + " MiB";
      return false;
    }
    const std::size_t nul = text_.find('\0');
    if (nul != std::string_view::npos) return FailAt(nul, "a NUL byte");
    if (text_.substr(0, 3) == "\xef\xbb\xbf") at_ = 3;
    if (!Misc()) return false;
    if (!Peek('<') || !IsNameStart(Next(1))) return Fail("no document element");
    if (!Elements() || !Misc()) return false;
    return at_ == text_.size() || Fail("text after the document element");
  }

 private:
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

  bool SkipSpace() {
    const std::size_t start = at_;
    while (at_ < text_.size() && IsSpace(text_[at_])) ++at_;
    return at_ > start;
  }

  // Steps past the end text of a construct that starts at the read position.
  bool SkipPast(std::string_view end, const char* what) {
    const std::size_t found = text_.find(end, at_);
    if (found == std::string_view::npos) return Fail(std::string(what) + " without its end");
    at_ = found + end.size();
    return true;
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
    if (at_ < text_.size() && IsNameStart(text_[at_])) {
      while (at_ < text_.size() && IsNameChar(text_[at_])) ++at_;
    }
    return text_.substr(start, at_ - start);
  }

  // The document element and all inside it, the open elements on a stack of their own.
  bool Elements() {
    do {
      if (at_ >= text_.size()) {
        return Fail("the document ends inside <" + std::string(elements_[open_.back()].name) + ">");
      }
      bool read;
      if (!Peek('<')) {
        read = Text();
      } else if (At("</")) {
        read = EndTag();
      } else if (At("<!--")) {
        read = SkipPast("-->", "a comment");
      } else if (At("<![CDATA[")) {
        read = CharacterData();
      } else if (At("<?")) {
        read = SkipPast("?>", "a processing instruction");
      } else if (At("<!")) {
        read = Fail("a markup declaration inside an element");
      } else {
        read = StartTag();
      }
      if (!read) return false;
    } while (!open_.empty());
    return true;
  }

  bool StartTag() {
    const std::size_t tagStart = at_++;
    const std::string_view name = Name();
    if (name.empty()) return Fail("an element name must follow \"<\"");
    if (open_.size() >= hl7xml::kMaxReceivedDepth) {
      return FailAt(tagStart,
                    "elements nested deeper than " + std::to_string(hl7xml::kMaxReceivedDepth));
    }
    const auto index = static_cast<std::uint32_t>(elements_.size());
    elements_.push_back(Element{name, std::string(), kNone, kNone});
    if (!open_.empty()) {
      if (lastChild_.back() == kNone) {
        elements_[open_.back()].firstChild = index;
      } else {
        elements_[lastChild_.back()].nextSibling = index;
      }
      lastChild_.back() = index;
    }
    for (;;) {
      const bool spaced = SkipSpace();
      if (At("/>")) {
        at_ += 2;
        return true;
      }
      if (Peek('>')) {
        ++at_;
        open_.push_back(index);
        lastChild_.push_back(kNone);
        return true;
      }
      if (!spaced) return Fail("\">\" or an attribute expected in <" + std::string(name) + ">");
      if (!Attribute()) return false;
    }
  }

  // name="value" or name='value'; the value is not kept.
  bool Attribute() {
    if (Name().empty()) return Fail("an attribute name expected");
    SkipSpace();
    if (!Peek('=')) return Fail("\"=\" expected after an attribute name");
    ++at_;
    SkipSpace();
    if (!Peek('"') && !Peek('\'')) return Fail("a quoted attribute value expected");
    const char quote = text_[at_];
    const std::size_t close = text_.find(quote, at_ + 1);
    if (close == std::string_view::npos) return Fail("an attribute value without its end");
    if (text_.substr(at_, close - at_).find('<') != std::string_view::npos) {
      return Fail("\"<\" inside an attribute value");
    }
    at_ = close + 1;
    return true;
  }

  bool EndTag() {
    const std::size_t tagStart = at_;
    at_ += 2;
    const std::string_view name = Name();
    SkipSpace();
    if (!Peek('>')) return Fail("\">\" expected to end the end tag");
    const std::string_view open = elements_[open_.back()].name;
    if (name != open) {
      return FailAt(tagStart,
                    "</" + std::string(name) + "> where </" + std::string(open) + "> belongs");
    }
    ++at_;
    open_.pop_back();
    lastChild_.pop_back();
    return true;
  }

  bool CharacterData() {
    at_ += 9;
    const std::size_t end = text_.find("]]>", at_);
    if (end == std::string_view::npos) return Fail("a CDATA section without its end");
    elements_[open_.back()].text.append(text_.data() + at_, end - at_);
    at_ = end + 3;
    return true;
  }

  // Text up to the next markup, entities and character references resolved.
  bool Text() {
    std::string& text = elements_[open_.back()].text;
    while (at_ < text_.size() && text_[at_] != '<') {
      const std::size_t stop = text_.find_first_of("<&", at_);
      const std::size_t end = stop == std::string_view::npos ? text_.size() : stop;
      text.append(text_.data() + at_, end - at_);
      at_ = end;
      if (Peek('&') && !Reference(text)) return false;
    }
    return true;
  }

  bool Reference(std::string& text) {
    const std::size_t semicolon = text_.find(';', at_);
    if (semicolon == std::string_view::npos || semicolon - at_ > 10) {
      return Fail("\"&\" that starts no entity (write &amp;)");
    }
    const std::string_view body = text_.substr(at_ + 1, semicolon - at_ - 1);
    static constexpr struct {
      std::string_view name;
      char c;
    } kEntities[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& entity : kEntities) {
      if (body == entity.name) {
        text += entity.c;
        at_ = semicolon + 1;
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
      const int value = hex ? HexValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
      if (value < 0) return Fail("a malformed character reference");
      code = code * (hex ? 16 : 10) + static_cast<unsigned long>(value);
    }
    if (digits.empty() || code > 0x10ffff) return Fail("a malformed character reference");
    AppendCodePoint(code, text);
    at_ = semicolon + 1;
    return true;
  }

  std::string_view text_;
  std::vector<Element>& elements_;
  std::string& error_;
  std::size_t at_ = 0;
  std::vector<std::uint32_t> open_;
  std::vector<std::uint32_t> lastChild_;  // per open element, its last child so far
};

bool StrictXmlTree::read(std::string_view text) {
  elements_.clear();
  error_.clear();
  if (Reader(text, elements_, error_).Document()) return true;
  elements_.clear();
  return false;
}

}  // namespace hl7
