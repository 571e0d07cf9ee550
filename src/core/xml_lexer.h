// The rules under every XML reader, one place for each: which bytes are white space, names and
// markup under each reading, how a UTF-8 character is stepped over and written, the five named
// entities, how the DOM library reads a character reference; and the tokens of the strict reading
// and of the library's, where it is certain and as in this process.
#ifndef HL7XML_CORE_XML_LEXER_H_
#define HL7XML_CORE_XML_LEXER_H_

#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace hl7xml {

// How a reader takes the bytes of a document.
enum class XmlReading {
  // The DOM library's: white space is ASCII (space, tab to CR), a byte from 127 up is a letter,
  // ":" only continues a name, and text is NUL-terminated.
  kLibrary,
  // Well-formed XML's: white space is space, tab, LF and CR, ":" and bytes from 128 up start a
  // name, and text is bounded by its length.
  kStrict,
};

// Byte classes, as bits.
enum : std::uint8_t {
  kXmlSpace = 1,      // white space
  kXmlNameStart = 2,  // starts a name
  kXmlNameChar = 4,   // continues one
  kXmlHigh = 8,       // from 128 up: a locale's white space, or the lead of a UTF-8 sequence
  kXmlMarkup = 16,    // "<" and "&", and NUL where it ends the text: where a text run stops
  kXmlQuote = 32,     // the ends of an attribute value
};

constexpr std::array<std::uint8_t, 256> XmlByteClasses(XmlReading reading) {
  const bool library = reading == XmlReading::kLibrary;
  std::array<std::uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    std::uint8_t bits = 0;
    const bool ascii = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool letter = ascii || c >= (library ? 127 : 128) || c == '_' || (!library && c == ':');
    const bool space =
        c == ' ' || (library ? (c >= '\t' && c <= '\r') : (c == '\t' || c == '\n' || c == '\r'));
    if (space) bits |= kXmlSpace;
    if (letter) bits |= kXmlNameStart | kXmlNameChar;
    if ((c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':') bits |= kXmlNameChar;
    if (c >= 128) bits |= kXmlHigh;
    if (c == '<' || c == '&' || (library && c == '\0')) bits |= kXmlMarkup;
    if (c == '"' || c == '\'') bits |= kXmlQuote;
    classes[c] = bits;
  }
  return classes;
}
constexpr std::array<std::uint8_t, 256> kLibraryBytes = XmlByteClasses(XmlReading::kLibrary);
constexpr std::array<std::uint8_t, 256> kStrictBytes = XmlByteClasses(XmlReading::kStrict);

inline std::uint8_t LibraryClass(char c) { return kLibraryBytes[static_cast<unsigned char>(c)]; }
inline bool IsStrict(char c, std::uint8_t kind) {
  return (kStrictBytes[static_cast<unsigned char>(c)] & kind) != 0;
}

// The bytes of one character as the library steps over them in UTF-8: a lead byte brings its
// sequence's length, whatever follows it.
inline int Utf8StepLength(unsigned char lead) {
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 1;
}

inline bool IsUtf8Continuation(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 && u <= 0xbf;
}

// The byte order mark and the two non-characters that the library skips as white space in UTF-8.
inline bool IsLibraryUtf8Space(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return u[0] == 0xef &&
         ((u[1] == 0xbb && u[2] == 0xbf) || (u[1] == 0xbf && (u[2] == 0xbe || u[2] == 0xbf)));
}

inline char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Whether the NUL-terminated text at p starts with prefix, ASCII letters of either case alike.
inline bool StartsWithAsciiNoCase(const char* p, const char* prefix) {
  for (; *prefix != '\0'; ++p, ++prefix) {
    if (*p == '\0' || AsciiLower(*p) != AsciiLower(*prefix)) return false;
  }
  return true;
}

// The value of a hexadecimal digit, or -1.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
  return -1;
}

// A code point in UTF-8, below 0x80 the byte itself, into out; the bytes written, none from
// 0x200000 up (as the library writes it).
std::size_t EncodeUtf8(unsigned long code, char out[4]);

// "&amp;", "&lt;", "&gt;", "&quot;" and "&apos;": the names between "&" and ";".
struct XmlNamedEntity {
  std::string_view name;
  char character;
};
inline constexpr XmlNamedEntity kXmlNamedEntities[] = {
    {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};

// The named entity whose "&name;" stands at p in NUL-terminated text, or null.
inline const XmlNamedEntity* LibraryNamedEntityAt(const char* p) {
  for (const XmlNamedEntity& entity : kXmlNamedEntities) {
    if (std::strncmp(p + 1, entity.name.data(), entity.name.size()) == 0 &&
        p[1 + entity.name.size()] == ';') {
      return &entity;
    }
  }
  return nullptr;
}

// A character reference at p ("&#" and a byte other than NUL) in NUL-terminated text as the
// library reads it: "&#" digits ";" or "&#x" hex digits ";", read back from the next ";" with
// its wrapping arithmetic into code. The position after the ";", or null where the library stops.
const char* LibraryCharacterReference(const char* p, unsigned long& code);

// The nodes markup starts under the library's reading.
enum class XmlNodeKind { kDeclaration, kComment, kCData, kUnknown, kElement };

// The node that the "<" at p in NUL-terminated text starts, a declaration aside (each reader tells
// "<?xml" its own way): "<!--" a comment, "<![CDATA[" a text, any other "<!" or "<" before a byte
// that starts no name an unknown node up to ">", and "<" before a name an element.
inline XmlNodeKind LibraryNodeAt(const char* p) {
  if (p[1] == '!') {
    if (p[2] == '-' && p[3] == '-') return XmlNodeKind::kComment;
    if (std::strncmp(p + 2, "[CDATA[", 7) == 0) return XmlNodeKind::kCData;
    return XmlNodeKind::kUnknown;
  }
  return (LibraryClass(p[1]) & kXmlNameStart) != 0 ? XmlNodeKind::kElement : XmlNodeKind::kUnknown;
}

// The position after a comment, CDATA section or unknown node at p, or null where its end text
// is missing.
inline const char* LibraryNodeEnd(const char* p, XmlNodeKind kind) {
  const char* end = nullptr;
  switch (kind) {
    case XmlNodeKind::kComment:
      end = std::strstr(p + 4, "-->");
      return end != nullptr ? end + 3 : nullptr;
    case XmlNodeKind::kCData:
      end = std::strstr(p + 9, "]]>");
      return end != nullptr ? end + 3 : nullptr;
    case XmlNodeKind::kUnknown:
      end = std::strchr(p + 1, '>');
      return end != nullptr ? end + 1 : nullptr;
    case XmlNodeKind::kDeclaration:
    case XmlNodeKind::kElement:
      break;
  }
  return nullptr;
}

#if (defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) || defined(_M_IX86) || \
    defined(_M_X64)
constexpr bool kLittleEndian = true;
#else
constexpr bool kLittleEndian = false;
#endif

// Whether the bytes at p, before end, start with name, which lies before p in the same text: an
// end tag's name against the open element's. Most names fit in eight bytes, compared at once
// where eight bytes lie before end; a longer one byte by byte, up to a differing byte at the
// latest (the caller knows the name's length fits, or that the text ends in a NUL).
inline bool NameStandsAt(const char* p, std::string_view name, const char* end) {
  if (kLittleEndian && name.size() <= 8 && p + 8 <= end) {
    std::uint64_t here, named;
    std::memcpy(&here, p, sizeof here);
    std::memcpy(&named, name.data(), sizeof named);  // within the text: the name lies before p
    const std::uint64_t mask =
        name.size() == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * name.size())) - 1;
    return ((here ^ named) & mask) == 0;  // the first bytes are the low ones
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (p[i] != name[i]) return false;
  }
  return true;
}

// The end of the name bytes from p on under the library's reading.
inline const char* LibraryNameEnd(const char* p) {
  while ((LibraryClass(*p) & kXmlNameChar) != 0) ++p;
  return p;
}

// What an XmlLexer read last.
enum class XmlToken : std::uint8_t {
  kEnd,          // the end of the text
  kStartTag,     // "<" and a name; its attributes and its end follow (XmlLexer::InTag)
  kAttribute,    // name="value" or name='value' in a start tag, white space before it
  kTagEnd,       // ">" after a start tag's name and attributes
  kEmptyTagEnd,  // "/>" there
  kEndTag,       // "</" name, white space, ">"
  kText,         // character data up to markup or a reference, as written
  kReference,    // one of the five named entities or a character reference, resolved
  kCData,        // the body of a CDATA section
  kComment,      // "<!--" up to "-->"
  kInstruction,  // "<?" up to "?>", the XML declaration among them
  kOther,        // between the document's nodes, what starts no node there: text, "</", "<" alone
  kError,        // a fault of well-formedness (XmlLexer::error), or where the library stops
  kUncertain,    // where the library's reading depends on what the walk cannot know
};

// The tokens of received XML under the strict reading (the library's follow, LibraryXmlLexer), one
// at a time. The caller asks for the
// tokens of the place it reads at (between the document's nodes, inside an element, inside a
// start tag) and keeps which elements are open. Text is bounded by its length and holds no NUL;
// a byte order mark is skipped; a character reference is UTF-8, or one byte below 256 in a
// document whose declaration names ISO-8859-1. Views are into the text, which must outlive the
// lexer, or for a reference into the lexer until the next token. Throws only what an allocation
// throws.
class XmlLexer {
 public:
  explicit XmlLexer(std::string_view text) : text_(text) {}

  // Before the first token: false, with error(), when the text holds a NUL byte.
  bool Start();

  // Between the document's nodes, white space skipped: kInstruction, kComment, kStartTag, kOther
  // or kEnd; a document type declaration is an error.
  XmlToken Prolog() {
    at_ = Span(at_, kXmlSpace);
    if (At("<?")) return SkipPast("?>", "a processing instruction", XmlToken::kInstruction);
    if (At("<!--")) return SkipPast("-->", "a comment", XmlToken::kComment);
    if (At("<!")) return Fail(at_, "a document type declaration is not read");
    start_ = at_;
    if (at_ == text_.size()) return XmlToken::kEnd;
    if (text_[at_] == '<' && IsStrict(Ahead(1), kXmlNameStart)) return StartTag();
    return XmlToken::kOther;
  }

  // Inside the element named open: kText, kReference, kCData, kComment, kInstruction, kStartTag,
  // kEndTag (of open: another name is an error), or kEnd where the text ends.
  XmlToken Content(std::string_view open) {
    start_ = at_;
    if (at_ >= text_.size()) return XmlToken::kEnd;
    const char c = text_[at_];
    if (c != '<') return c == '&' ? Reference() : TextRun();
    const char next = Ahead(1);
    if (next == '/') return ClosesAtOnce(open) ? XmlToken::kEndTag : EndTag(open);
    if (next == '!' || next == '?') return Markup();
    return StartTag();
  }
  // After kStartTag, up to kTagEnd or kEmptyTagEnd: kAttribute for each attribute.
  XmlToken InTag() {
    if (Ahead(0) == '>') {  // the common tag: no attribute, no white space
      ++at_;
      return XmlToken::kTagEnd;
    }
    const std::size_t before = at_;
    at_ = Span(at_, kXmlSpace);
    if (Ahead(0) == '>') {
      ++at_;
      return XmlToken::kTagEnd;
    }
    if (Ahead(0) == '/' && Ahead(1) == '>') {
      at_ += 2;
      return XmlToken::kEmptyTagEnd;
    }
    if (at_ == before) {
      return Fail(at_, "\">\" or an attribute expected in <" + std::string(tagName_) + ">");
    }
    return Attribute();
  }

  // Of the token read last: where it starts; the name of a tag or attribute, the text, the
  // resolved reference or the CDATA body; an attribute's value as written.
  std::size_t at() const { return start_; }
  std::string_view value() const { return value_; }
  std::string_view attributeValue() const { return attributeValue_; }
  // Of a start tag: where its local name starts in the name (after a prefix and ":") and where
  // its last dot is (npos for none).
  std::size_t localStart() const { return localStart_; }
  std::size_t lastDot() const { return lastDot_; }

  // Sets error() to what, with the line and column of position in the text; answers kError.
  XmlToken Fail(std::size_t position, const std::string& what);
  const std::string& error() const { return error_; }

 private:
  // The byte ahead of the read position, NUL past the end (the text holds no NUL).
  char Ahead(std::size_t ahead) const {
    return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0';
  }
  bool At(std::string_view s) const { return text_.compare(at_, s.size(), s) == 0; }

  // The scans keep the position in a local: a store through a char pointer could change a member.
  std::size_t Span(std::size_t at, std::uint8_t kind) const {
    const char* const data = text_.data();
    const std::size_t size = text_.size();
    while (at < size && IsStrict(data[at], kind)) ++at;
    return at;
  }

  // Steps past the end text of a construct that starts at the read position; the end text is
  // looked for from its start on.
  XmlToken SkipPast(std::string_view end, const char* what, XmlToken token) {
    start_ = at_;
    const std::size_t found = text_.find(end, at_);
    if (found == std::string_view::npos) return Fail(at_, std::string(what) + " without its end");
    at_ = found + end.size();
    return token;
  }

  XmlToken TextRun() {
    const char* const data = text_.data();
    const std::size_t size = text_.size();
    std::size_t at = at_;
    while (at < size && !IsStrict(data[at], kXmlMarkup)) ++at;
    value_ = text_.substr(at_, at - at_);
    at_ = at;
    return XmlToken::kText;
  }

  // "<" and a name, noting on the way where a prefix ends and where the last dot is.
  XmlToken StartTag() {
    start_ = at_++;
    const char* const data = text_.data();
    const std::size_t size = text_.size();
    const std::size_t name = at_;
    if (name >= size || !IsStrict(data[name], kXmlNameStart)) {
      return Fail(at_, "an element name must follow \"<\"");
    }
    std::size_t colon = std::string_view::npos;
    std::size_t dot = std::string_view::npos;
    std::size_t at = name;
    do {
      const char c = data[at];
      if (c == ':' && colon == std::string_view::npos) colon = at - name;
      if (c == '.') dot = at - name;
      ++at;
    } while (at < size && IsStrict(data[at], kXmlNameChar));
    at_ = at;
    // Each member stored from the local: a copy of one just stored would stall on its halves.
    const std::string_view tag(data + name, at - name);
    tagName_ = tag;
    value_ = tag;
    localStart_ = colon == std::string_view::npos ? 0 : colon + 1;
    lastDot_ = dot;
    return XmlToken::kStartTag;
  }

  // The common end tag: the open element's name and ">" at once; read when it is there.
  bool ClosesAtOnce(std::string_view open) {
    const std::size_t at = at_ + 2;
    const char* const data = text_.data();
    if (text_.size() - at <= open.size() || data[at + open.size()] != '>' ||
        !NameStandsAt(data + at, open, data + text_.size())) {
      return false;
    }
    at_ = at + open.size() + 1;
    value_ = open;
    return true;
  }

  std::string_view Name() {
    const std::size_t start = at_;
    if (at_ < text_.size() && IsStrict(text_[at_], kXmlNameStart)) {
      at_ = Span(at_ + 1, kXmlNameChar);
    }
    return text_.substr(start, at_ - start);
  }

  XmlToken EndTag(std::string_view open);
  XmlToken Markup();
  XmlToken Attribute();
  XmlToken Reference();
  bool DeclaresLatin1() const;

  std::string_view text_;
  std::size_t at_ = 0;     // the read position
  std::size_t start_ = 0;  // of the token read last
  std::string_view value_;
  std::string_view attributeValue_;
  std::string_view tagName_;  // of the start tag being read
  std::size_t localStart_ = 0;
  std::size_t lastDot_ = std::string_view::npos;
  char resolved_[4] = {};
  bool latin1_ = false;
  std::string error_;
};

// A byte from 127 up: a letter to the library, and white space if the locale says so.
inline bool IsLibraryHigh(char c) { return static_cast<unsigned char>(c) >= 127; }
inline bool IsLibrarySpace(char c) { return (LibraryClass(c) & kXmlSpace) != 0; }

// How the library's case-blind comparison finds a lowercase keyword at p. The locale decides
// whether capitals match ("I" in a Turkish one), so only the lowercase form is certain.
enum class LibraryKeyword { kAbsent, kPresent, kCapitalised };
inline LibraryKeyword LibraryKeywordAt(const char* p, const char* keyword) {
  if (std::strncmp(p, keyword, std::strlen(keyword)) == 0) return LibraryKeyword::kPresent;
  return StartsWithAsciiNoCase(p, keyword) ? LibraryKeyword::kCapitalised : LibraryKeyword::kAbsent;
}

// The tokens of NUL-terminated text as the DOM library reads it, where that reading is certain.
// Where it depends on the locale (a byte from 127 up in markup, which may be white space to it; a
// capitalised keyword; an entity in the name of the encoding) or where the library would read
// past a UTF-8 sequence cut short, the lexer answers kUncertain; where the library stops with an
// error, kError. Either way the position stays where the lexer stopped. Views are into the text.
class LibraryXmlLexer {
 public:
  // In UTF-8 from a byte order mark on (or EF BF BE, EF BF BF), else as the first declaration
  // says.
  explicit LibraryXmlLexer(const char* text);

  const char* position() const { return p_; }

  // White space before a node or a text, in UTF-8 with the three bytes the library skips too.
  void SkipSpace();
  // At "<": kInstruction for a declaration (the document's first outside any element settles the
  // encoding), kComment for a comment, CDATA section or unknown node, kStartTag with the element's
  // name read (value()), or kError where the node has no end.
  XmlToken Node(bool inElement);
  // After kStartTag, up to kTagEnd or kEmptyTagEnd: kAttribute for each.
  XmlToken InTag();
  // At a byte other than "<" inside an element: kText, the characters stepped over up to "<".
  XmlToken Text();
  // At "</": kEndTag when the name open, white space and ">" follow.
  XmlToken EndTag(std::string_view open);

  // The name of the start tag read last.
  std::string_view value() const { return name_; }

 private:
  XmlToken Stopped() const { return uncertain_ ? XmlToken::kUncertain : XmlToken::kError; }
  bool GiveUp() {
    uncertain_ = true;
    return false;
  }
  bool Declaration(bool inElement);
  bool TakeEncoding(std::string_view encoding);
  bool Attribute(std::string_view* value);
  bool SkipTextUntil(char end);
  bool StepCharacter();
  bool StepEntity();
  bool SkipMarkupSpace();

  const char* p_;
  std::string_view name_;
  bool utf8_ = false;
  bool encodingKnown_ = false;
  bool uncertain_ = false;
};

inline void LibraryXmlLexer::SkipSpace() {
  for (;;) {
    if (utf8_ && IsLibraryUtf8Space(p_)) {
      p_ += 3;
    } else if (IsLibrarySpace(*p_)) {
      ++p_;
    } else {
      return;
    }
  }
}

inline XmlToken LibraryXmlLexer::Node(bool inElement) {
  const LibraryKeyword declaration =
      p_[1] == '?' ? LibraryKeywordAt(p_, "<?xml") : LibraryKeyword::kAbsent;
  if (declaration == LibraryKeyword::kPresent) {
    return Declaration(inElement) ? XmlToken::kInstruction : Stopped();
  }
  if (declaration == LibraryKeyword::kCapitalised) {
    GiveUp();
    return Stopped();
  }
  const XmlNodeKind kind = LibraryNodeAt(p_);
  if (kind != XmlNodeKind::kElement) {
    const char* end = LibraryNodeEnd(p_, kind);
    if (end == nullptr) return XmlToken::kError;
    p_ = end;
    return XmlToken::kComment;
  }
  if (IsLibraryHigh(p_[1])) {
    GiveUp();
    return Stopped();
  }
  const char* name = ++p_;
  p_ = LibraryNameEnd(p_);
  name_ = std::string_view(name, static_cast<std::size_t>(p_ - name));
  return XmlToken::kStartTag;
}

inline XmlToken LibraryXmlLexer::InTag() {
  if (!SkipMarkupSpace()) return Stopped();
  if (*p_ == '/') {
    if (p_[1] != '>') return XmlToken::kError;
    p_ += 2;
    return XmlToken::kEmptyTagEnd;
  }
  if (*p_ == '>') {
    ++p_;
    return XmlToken::kTagEnd;
  }
  return Attribute(nullptr) ? XmlToken::kAttribute : Stopped();
}

inline XmlToken LibraryXmlLexer::Text() { return SkipTextUntil('<') ? XmlToken::kText : Stopped(); }

inline XmlToken LibraryXmlLexer::EndTag(std::string_view open) {
  if (std::strncmp(p_ + 2, open.data(), open.size()) != 0) return XmlToken::kError;
  p_ += 2 + open.size();
  if (!SkipMarkupSpace() || *p_ != '>') return Stopped();
  ++p_;
  return XmlToken::kEndTag;
}

// Steps over text character by character, entities whole, up to the byte end.
inline bool LibraryXmlLexer::SkipTextUntil(char end) {
  while (*p_ != '\0' && *p_ != end) {
    if (!StepCharacter()) return false;
  }
  return *p_ == end;
}

inline bool LibraryXmlLexer::StepCharacter() {
  if (*p_ == '&') return StepEntity();
  const int length = utf8_ ? Utf8StepLength(static_cast<unsigned char>(*p_)) : 1;
  for (int i = 1; i < length; ++i) {
    if (!IsUtf8Continuation(p_[i])) return GiveUp();
  }
  p_ += length;
  return true;
}

// White space inside a tag; false at the end of the text or where the reading is uncertain.
inline bool LibraryXmlLexer::SkipMarkupSpace() {
  while (IsLibrarySpace(*p_)) ++p_;
  if (IsLibraryHigh(*p_)) return GiveUp();
  return *p_ != '\0';
}

// The bytes from 127 up in [from, to).
std::size_t CountLibraryHigh(const char* from, const char* to);

// The tokens of NUL-terminated text as the DOM library reads it in this process: a byte from 127
// up is white space where the locale says so, declaration keywords and encodings are compared as
// the locale lowers them, "&" in the encoding is decoded, and text is condensed when the process
// has the library condense it. A duplicate attribute, a bad reference, a text or node that runs to
// the end and a CDATA section that ends the text stop it (kError, or the token read and kError
// after it). Beside the tokens it notes whether LibraryXmlLexer could read otherwise: then only a
// walk of that lexer knows the library's depth. Views are into the text, which must outlive the
// lexer. Throws only what an allocation throws.
class LocaleXmlLexer {
 public:
  // text holds length bytes before its NUL; condensed: whether the library condenses white space.
  LocaleXmlLexer(const char* text, std::size_t length, bool condensed);

  // Between the document's nodes, white space skipped: kEnd where no "<" follows, else the node
  // as Markup reads it.
  XmlToken Prolog() {
    const char* from = p_;
    p_ = SkipSpace(p_);
    CountSafe(from, p_);
    return *p_ == '<' ? Markup(true) : XmlToken::kEnd;
  }

  // Inside an element named open: kText where a text starts (read it with Text), kEndTag, or a
  // node as Markup reads it; kError where the text ends or the library stops.
  XmlToken Content(std::string_view open) {
    const char* from = p_;
    const char* p = SkipSpace(p_);
    if (*p == '\0') return XmlToken::kError;
    if (*p != '<') {
      textFrom_ = from;
      p_ = condensed_ ? p : from;
      return XmlToken::kText;
    }
    CountSafe(from, p);
    if (p[1] == '/') {
      p = EndTag(p, open);
      if (p == nullptr) return Stop();
      p_ = p;
      return XmlToken::kEndTag;
    }
    p_ = p;
    return Markup(false);
  }

  // After kText: reads the text up to "<", decoded into out when given (then blank() tells
  // whether the library drops it); false where the library stops, with what it read in out.
  bool Text(std::string* out) {
    const char* p = TextUpTo(p_, out);
    if (p == nullptr) {
      p_ = kStopped;
      return false;
    }
    CountSafe(textFrom_, p);
    p_ = p;
    return true;
  }

  // After kStartTag, up to kTagEnd or kEmptyTagEnd: kAttribute for each attribute.
  XmlToken InTag() {
    const char* p = SkipSpace(p_);
    if (*p == '\0') return Stop();
    if (*p == '/' || *p == '>') {
      if (HasDuplicateAttribute()) return Stop();
      const bool empty = *p == '/';
      if (empty && p[1] != '>') return Stop();
      p_ = p + (empty ? 2 : 1);
      return empty ? XmlToken::kEmptyTagEnd : XmlToken::kTagEnd;
    }
    p = Attribute(p, false, nullptr);
    if (p == nullptr || *p == '\0') return Stop();
    p_ = p;
    return XmlToken::kAttribute;
  }

  // Of the token read last: a start tag's name (empty where none follows "<"), a CDATA body; of
  // kText into out, whether the library drops it as blank.
  std::string_view value() const { return value_; }
  bool blank() const { return blank_; }
  // Whether a character reference went into a text kept since the last call: it may hold a NUL,
  // where the library's text ends.
  bool TakeDecodedReference() {
    const bool decoded = referenceDecoded_;
    referenceDecoded_ = false;
    return decoded;
  }
  // Whether LibraryXmlLexer may read the text otherwise than the library does here.
  bool CertainMayDiffer() const { return mayDiffer_ || safeHighBytes_ != highBytes_; }

 private:
  // Where the library stops: every token after it is kEnd or kError.
  static constexpr const char* kStopped = "";
  XmlToken Stop() {
    p_ = kStopped;
    return XmlToken::kError;
  }

  // At "<" other than "</": kInstruction for a declaration, kComment for a comment or unknown
  // node, kCData, kStartTag.
  XmlToken Markup(bool atDocumentLevel) {
    const char* p = p_;
    if (IsDeclarationStart(p)) {
      p_ = Declaration(p, atDocumentLevel);
      return p_ != nullptr ? XmlToken::kInstruction : Stop();
    }
    const XmlNodeKind kind = LibraryNodeAt(p);
    if (kind == XmlNodeKind::kElement) return StartTag(p);
    if (kind == XmlNodeKind::kCData) return CData(p);
    const char* end = LibraryNodeEnd(p, kind);
    p_ = end != nullptr ? end : end_;  // runs to the end of the text
    CountSafe(p, p_);
    return XmlToken::kComment;
  }

  bool IsSpace(char c) {
    const std::uint8_t bits = LibraryClass(c);
    if ((bits & kXmlHigh) == 0) return (bits & kXmlSpace) != 0;
    if (std::isspace(static_cast<unsigned char>(c)) == 0) return false;
    mayDiffer_ = true;  // the certain reading takes no byte from 128 up for white space
    return true;
  }

  const char* SkipSpace(const char* p) {
    for (;;) {
      const std::uint8_t bits = LibraryClass(*p);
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

  // Bytes from 127 up that the certain reading reads as the library does.
  void CountSafe(const char* from, const char* to) {
    if (highBytes_ != 0) safeHighBytes_ += CountLibraryHigh(from, to);
  }

  // "<?xml" in any case, as the locale lowers it; the certain reading tells only the lowercase
  // form.
  bool IsDeclarationStart(const char* p) {
    if (p[1] != '?' && (LibraryClass(p[1]) & kXmlHigh) == 0) return false;
    return IsLocaleDeclaration(p);
  }
  bool IsLocaleDeclaration(const char* p);

  // "<" and a name; the name is empty, and InTag stops, where none follows.
  XmlToken StartTag(const char* p) {
    p = SkipSpace(p + 1);
    const char* nameEnd = (LibraryClass(*p) & kXmlNameStart) != 0 ? LibraryNameEnd(p) : nullptr;
    value_ = std::string_view(p, nameEnd != nullptr ? static_cast<std::size_t>(nameEnd - p) : 0);
    attributes_.clear();
    p_ = nameEnd != nullptr ? nameEnd : kStopped;  // InTag stops at the NUL
    return XmlToken::kStartTag;
  }

  // Its body is kept raw, blank or not; the library stops when the text ends at its "]]>".
  XmlToken CData(const char* p) {
    const char* body = p + 9;
    const char* end = LibraryNodeEnd(p, XmlNodeKind::kCData);
    value_ =
        std::string_view(body, static_cast<std::size_t>((end != nullptr ? end - 3 : end_) - body));
    if (end == nullptr || *end == '\0') {
      p_ = kStopped;
    } else {
      CountSafe(p, end);
      p_ = end;
    }
    return XmlToken::kCData;
  }

  // "</" name, white space, ">".
  const char* EndTag(const char* p, std::string_view open) {
    p += 2;
    if (!NameStandsAt(p, open, end_)) return nullptr;
    p = SkipSpace(p + open.size());
    return *p == '>' ? p + 1 : nullptr;
  }

  // The library refuses an element with two attributes of one name, and stops; the certain
  // reading does not.
  bool HasDuplicateAttribute() { return attributes_.size() >= 2 && HasRepeatedName(); }
  bool HasRepeatedName();
  // name = value, the value quoted or not; a declaration's value is decoded into value.
  const char* Attribute(const char* p, bool inDeclaration, std::string* value) {
    const char* name = p;
    const char* nameEnd = (LibraryClass(*p) & kXmlNameStart) != 0 ? LibraryNameEnd(p) : nullptr;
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
  const char* Declaration(const char* p, bool atDocumentLevel);
  const char* DeclarationKeyword(const char* p);
  void TakeEncoding(const std::string& name, bool hadAmpersand);

  // A text up to "<"; decoded into out when given, with blank() set.
  const char* TextUpTo(const char* p, std::string* out) {
    if (out == nullptr) return Characters(p, '<', condensed_, nullptr);
    const std::size_t start = out->size();
    if (condensed_) {
      // Most texts are one run of plain characters up to "<": kept as they stand.
      const char* end = p;
      while ((LibraryClass(*end) & (kXmlMarkup | kXmlHigh | kXmlSpace)) == 0) ++end;
      if (*end == '<' && end != p) {
        AppendRun(*out, p, static_cast<std::size_t>(end - p));
        blank_ = false;
        return end;
      }
    }
    ampersandDropped_ = false;
    const char* end = Characters(p, '<', condensed_, out);
    blank_ = IsBlank(*out, start);
    return end;
  }

  // Condensed, only a reference, or the space kept before an "&" that is then dropped, can leave
  // white space in a text that is not empty.
  bool IsBlank(const std::string& out, std::size_t start) {
    if (out.size() == start) return true;
    if (!referenceDecoded_ && !ampersandDropped_ && condensed_) return false;
    for (std::size_t i = start; i < out.size(); ++i) {
      if (!IsSpace(out[i])) return false;
    }
    return true;
  }

  // Appends a run of a text with room for what a kept text ends with, so that a long text grows
  // its store once rather than twice its size.
  static void AppendRun(std::string& out, const char* run, std::size_t length) {
    if (length > kLongRun) out.reserve(out.size() + length + 2);
    out.append(run, length);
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
      while ((LibraryClass(*p) & stops) == 0) ++p;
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
      if (!IsUtf8Continuation(p[i])) mayDiffer_ = true;  // the certain reading gives up there
    }
    if (out != nullptr) out->append(p, static_cast<std::size_t>(length));
    return p + length;  // the text does not end inside a sequence (the caller's bound)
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

  const char* CharacterReference(const char* p, std::string* out);

  static constexpr std::size_t kLongRun = 4096;

  const char* p_;
  const char* textFrom_ = nullptr;  // where the white space before the text starts
  const char* const end_;           // the text's NUL
  const std::size_t highBytes_;
  std::size_t safeHighBytes_ = 0;
  const bool condensed_;
  bool utf8_ = false;
  bool encodingKnown_ = false;
  bool mayDiffer_ = false;
  bool blank_ = false;
  bool referenceDecoded_ = false;  // a character reference went into a text being kept
  bool ampersandDropped_ = false;  // in the text being kept
  std::string_view value_;
  std::string_view rawValue_;                 // of the attribute read last
  std::vector<std::string_view> attributes_;  // of the start tag being read
};

}  // namespace hl7xml

#endif  // HL7XML_CORE_XML_LEXER_H_
