// The XML rules that the readers share.
#include "core/xml_lexer.h"

#include <algorithm>
#include <cctype>

namespace hl7xml {

// Reads XML text in three ways. XmlLexer checks strictly and works by position in a view of known
// length; its failures leave a line and column in error_ and come back as an error token.
// LibraryXmlLexer and LocaleXmlLexer walk a NUL-terminated text by pointer and follow a library's
// looser rules, sharing LibraryCharacterReference. LibraryXmlLexer calls GiveUp at input it does
// not decide, where LocaleXmlLexer goes on with the locale's case rules and notes in mayDiffer_
// that the readings may part. In each, the encoding has to be settled before character references
// are decoded, since it decides the bytes they become.
std::size_t EncodeUtf8(unsigned long code, char out[4]) {
  const std::size_t length = code < 0x80       ? 1
                             : code < 0x800    ? 2
                             : code < 0x10000  ? 3
                             : code < 0x200000 ? 4
                                               : 0;
  if (length == 0) return 0;
  static const unsigned long kFirstByteMark[5] = {0x00, 0x00, 0xc0, 0xe0, 0xf0};
  for (std::size_t i = length - 1; i > 0; --i) {
    out[i] = static_cast<char>((code | 0x80) & 0xbf);
    code >>= 6;
  }
  out[0] = static_cast<char>(code | kFirstByteMark[length]);
  return length;
}

// The library's integer types wrap alike: a 32-bit multiplier into a long sum.
const char* LibraryCharacterReference(const char* p, unsigned long& code) {
  // p stands on the "&" of "&#"; the caller has checked the "#". Only a lower-case "x" selects
  // hex: with "X" the decimal walk meets a letter and returns null.
  const bool hex = p[2] == 'x';
  if (hex && p[3] == '\0') return nullptr;
  const char* semicolon = std::strchr(p + (hex ? 3 : 2), ';');
  if (semicolon == nullptr) return nullptr;
  code = 0;
  unsigned multiplier = 1;
  // Runs backwards from the ";", so the last digit has weight 1: "&#65;" adds 5 * 1, then 6 * 10.
  // The "#" or "x" at the front always stops the walk, so it cannot pass p. With no digits at all
  // the loop does not run and code stays 0.
  for (const char* q = semicolon - 1; *q != (hex ? 'x' : '#'); --q) {
    const int digit = hex ? HexDigitValue(*q) : (*q >= '0' && *q <= '9' ? *q - '0' : -1);
    if (digit < 0) return nullptr;
    code += static_cast<unsigned long>(multiplier * static_cast<unsigned>(digit));
    // Wraps at 32 bits: after eight hex digits the multiplier is 0 and digits further left add
    // nothing, so "&#x100000041;" gives 0x41.
    multiplier *= hex ? 16 : 10;
  }
  return semicolon + 1;
}

// To be called before tokens are read. A NUL anywhere in the text refuses the whole document, not
// just the part from there on.
bool XmlLexer::Start() {
  const std::size_t nul = text_.find('\0');
  if (nul != std::string_view::npos) {
    Fail(nul, "a NUL byte");
    return false;
  }
  // The byte order mark is stepped over first because DeclaresLatin1 looks for the declaration at
  // at_.
  if (text_.substr(0, 3) == "\xef\xbb\xbf") at_ = 3;
  latin1_ = DeclaresLatin1();
  return true;
}

// Whether the document starts with an XML declaration naming ISO-8859-1, whose bytes are its
// characters.
bool XmlLexer::DeclaresLatin1() const {
  if (!At("<?xml")) return false;
  const std::size_t end = text_.find("?>", at_);
  const std::size_t name = text_.find("encoding", at_);
  // An "encoding" found after the declaration's end belongs to the document's content and must not
  // count.
  if (end == std::string_view::npos || name == std::string_view::npos || name > end) {
    return false;
  }
  const std::size_t at = text_.find_first_of("\"'", name);
  if (at == std::string_view::npos || at > end) return false;
  const std::size_t close = text_.find(text_[at], at + 1);
  if (close == std::string_view::npos || close > end) return false;
  const std::string_view value = text_.substr(at + 1, close - at - 1);
  constexpr std::string_view kLatin1 = "iso-8859-1";
  // The sizes are compared first because std::equal reads as many characters from kLatin1 as value
  // has.
  return value.size() == kLatin1.size() &&
         std::equal(value.begin(), value.end(), kLatin1.begin(),
                    [](char a, char b) { return AsciiLower(a) == b; });
}

XmlToken XmlLexer::Fail(std::size_t position, const std::string& what) {
  position = std::min(position, text_.size());
  // The search starts one byte before position, so that a failure on a line feed itself is counted
  // to the line it ends. Position 0 has no byte before it and is handled apart, as column 1.
  const std::size_t lineStart = text_.rfind('\n', position == 0 ? 0 : position - 1);
  const std::size_t line =
      1 + std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(position), '\n');
  const std::size_t column =
      lineStart == std::string_view::npos || position == 0 ? position + 1 : position - lineStart;
  error_ = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what;
  return XmlToken::kError;
}

// "</" name, white space, ">", other than ClosesAtOnce.
XmlToken XmlLexer::EndTag(std::string_view open) {
  at_ += 2;
  value_ = Name();
  at_ = Span(at_, kXmlSpace);
  // The closing ">" is checked before the name, so a broken end tag is reported as such and not as
  // a mismatch. The mismatch is reported at start_, not where scanning stopped.
  if (Ahead(0) != '>') return Fail(at_, "\">\" expected to end the end tag");
  if (value_ != open) {
    return Fail(start_,
                "</" + std::string(value_) + "> where </" + std::string(open) + "> belongs");
  }
  ++at_;
  return XmlToken::kEndTag;
}

// Inside an element: "<!--", "<![CDATA[", "<?"; any other "<!" is refused.
XmlToken XmlLexer::Markup() {
  if (Ahead(1) == '?') return SkipPast("?>", "a processing instruction", XmlToken::kInstruction);
  if (At("<!--")) return SkipPast("-->", "a comment", XmlToken::kComment);
  if (!At("<![CDATA[")) return Fail(at_, "a markup declaration inside an element");
  at_ += 9;
  const std::size_t end = text_.find("]]>", at_);
  if (end == std::string_view::npos) return Fail(at_, "a CDATA section without its end");
  // The content is a view of the text as written: nothing in it is decoded, and the first "]]>"
  // ends it.
  value_ = text_.substr(at_, end - at_);
  at_ = end + 3;
  return XmlToken::kCData;
}

// The value is not looked into: a reference in it is left as written.
XmlToken XmlLexer::Attribute() {
  start_ = at_;
  value_ = Name();
  if (value_.empty()) return Fail(at_, "an attribute name expected");
  at_ = Span(at_, kXmlSpace);
  if (Ahead(0) != '=') return Fail(at_, "\"=\" expected after an attribute name");
  at_ = Span(at_ + 1, kXmlSpace);
  const char quote = Ahead(0);
  if (quote != '"' && quote != '\'') return Fail(at_, "a quoted attribute value expected");
  const char* value = text_.data() + at_ + 1;
  // The quote just seen stands at at_, so at_ is inside the text and the subtraction cannot wrap.
  const std::size_t rest = text_.size() - at_ - 1;
  const auto* close = static_cast<const char*>(std::memchr(value, quote, rest));
  if (close == nullptr) return Fail(at_, "an attribute value without its end");
  const auto length = static_cast<std::size_t>(close - value);
  // Up to here at_ still stands on the opening quote, so both failures point to the start of the
  // value. It moves past the closing quote only on success.
  if (std::memchr(value, '<', length) != nullptr)
    return Fail(at_, "\"<\" inside an attribute value");
  attributeValue_ = std::string_view(value, length);
  at_ = static_cast<std::size_t>(close - text_.data()) + 1;
  return XmlToken::kAttribute;
}

// "&" name ";" within eleven bytes: a named entity, or "&#" digits ";" or "&#x" hex digits ";"
// up to U+10FFFF.
XmlToken XmlLexer::Reference() {
  // The eleven bytes include "&" and ";", which leaves at most eight decimal or seven hex digits.
  // The sum below therefore cannot overflow, even in a 32-bit unsigned long.
  const std::size_t reach = std::min<std::size_t>(11, text_.size() - at_);
  const auto* semicolon = static_cast<const char*>(std::memchr(text_.data() + at_, ';', reach));
  if (semicolon == nullptr) return Fail(at_, "\"&\" that starts no entity (write &amp;)");
  const auto end = static_cast<std::size_t>(semicolon - text_.data());
  const std::string_view body = text_.substr(at_ + 1, end - at_ - 1);
  // The entity must be bound by reference: value_ becomes a view of the character inside the
  // table, and a copy would be gone after the loop.
  for (const XmlNamedEntity& entity : kXmlNamedEntities) {
    if (body == entity.name) {
      value_ = std::string_view(&entity.character, 1);
      at_ = end + 1;
      return XmlToken::kReference;
    }
  }
  if (body.size() < 2 || body[0] != '#')
    return Fail(at_, "unknown entity &" + std::string(body) + ";");
  const bool hex = body[1] == 'x';
  const std::string_view digits = body.substr(hex ? 2 : 1);
  unsigned long code = 0;
  for (const char c : digits) {
    const int value = hex ? HexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (value < 0) return Fail(at_, "a malformed character reference");
    code = code * (hex ? 16 : 10) + static_cast<unsigned long>(value);
  }
  if (digits.empty() || code > 0x10ffff) return Fail(at_, "a malformed character reference");
  // In a Latin-1 document a code below 0x100 becomes the one byte that the surrounding text would
  // use: "&#233;" gives 0xE9, elsewhere the UTF-8 pair 0xC3 0xA9. Higher codes are written as
  // UTF-8 in both cases.
  if (latin1_ && code < 0x100) {
    resolved_[0] = static_cast<char>(code);
    value_ = std::string_view(resolved_, 1);
  } else {
    // value_ views resolved_, so the next character reference overwrites it; a caller that needs
    // the text longer must copy it.
    value_ = std::string_view(resolved_, EncodeUtf8(code, resolved_));
  }
  at_ = end + 1;
  return XmlToken::kReference;
}

LibraryXmlLexer::LibraryXmlLexer(const char* text) : p_(text) {
  // With the encoding already known here, TakeEncoding returns at once and a later declaration
  // changes nothing.
  if (IsLibraryUtf8Space(p_)) utf8_ = encodingKnown_ = true;
}

// name = value; the raw value goes to value when asked for.
bool LibraryXmlLexer::Attribute(std::string_view* value) {
  if ((LibraryClass(*p_) & kXmlNameStart) == 0) return false;
  p_ = LibraryNameEnd(p_);
  if (!SkipMarkupSpace() || *p_ != '=') return false;
  ++p_;
  if (!SkipMarkupSpace()) return false;
  const char* start = p_;
  const char quote = *p_;
  if (quote == '"' || quote == '\'') {
    ++p_;
    if (!SkipTextUntil(quote)) return false;
    // start is on the opening quote and p_ on the closing one, so the length leaves out both: for
    // "x" in quotes they are 2 apart and the length is 1.
    if (value != nullptr) *value = std::string_view(start + 1, p_ - start - 1);
    ++p_;
    return true;
  }
  // An unquoted value ends before white space, "/" or ">", which stays for the caller to read. It
  // may be empty, but a quote inside it or the end of the text fails.
  for (; *p_ != '\0' && !IsLibrarySpace(*p_) && *p_ != '/' && *p_ != '>'; ++p_) {
    if (IsLibraryHigh(*p_)) return GiveUp();
    if (*p_ == '"' || *p_ == '\'') return false;
  }
  if (value != nullptr) *value = std::string_view(start, p_ - start);
  return *p_ != '\0';
}

bool LibraryXmlLexer::Declaration(bool inElement) {
  p_ += 5;
  std::string_view encoding;
  while (*p_ != '\0') {
    if (*p_ == '>') {
      ++p_;
      // A declaration inside an element is only stepped over; its encoding is read but not
      // applied.
      return inElement || TakeEncoding(encoding);
    }
    if (!SkipMarkupSpace()) return false;
    const LibraryKeyword version = LibraryKeywordAt(p_, "version");
    const LibraryKeyword encodingName = LibraryKeywordAt(p_, "encoding");
    const LibraryKeyword standalone = LibraryKeywordAt(p_, "standalone");
    if (version == LibraryKeyword::kCapitalised || encodingName == LibraryKeyword::kCapitalised ||
        standalone == LibraryKeyword::kCapitalised) {
      return GiveUp();
    }
    if (version == LibraryKeyword::kPresent || standalone == LibraryKeyword::kPresent) {
      if (!Attribute(nullptr)) return false;
    } else if (encodingName == LibraryKeyword::kPresent) {
      if (!Attribute(&encoding)) return false;
    } else {
      // Anything that is no known keyword is skipped up to white space or ">". This also takes the
      // "?" before the closing ">".
      for (; *p_ != '\0' && *p_ != '>' && !IsLibrarySpace(*p_); ++p_) {
        if (IsLibraryHigh(*p_)) return GiveUp();
      }
    }
  }
  return false;
}

// The first declaration of the document settles how the rest of it is read.
bool LibraryXmlLexer::TakeEncoding(std::string_view encoding) {
  if (encodingKnown_) return true;
  if (encoding.find('&') != std::string_view::npos) return GiveUp();  // an entity
  // The view has no NUL of its own, so it is copied for the comparisons. They match prefixes, and
  // a declaration without an encoding counts as UTF-8.
  const std::string name(encoding);
  encodingKnown_ = true;
  utf8_ = name.empty() || StartsWithAsciiNoCase(name.c_str(), "UTF-8") ||
          StartsWithAsciiNoCase(name.c_str(), "UTF8");
  return true;
}

// A character reference runs to the next ";" if the digits back to the nearest "x" (or "#") are
// all digits of its base; otherwise the library stops.
bool LibraryXmlLexer::StepEntity() {
  if (p_[1] != '#' || p_[2] == '\0') {
    ++p_;  // a named entity holds no markup: stepping over its "&" alone is enough
    return true;
  }
  // The code is not used: this lexer only needs to know where the reference ends.
  unsigned long code;
  const char* end = LibraryCharacterReference(p_, code);
  if (end == nullptr) return false;
  p_ = end;
  return true;
}

namespace {

// The library's case-blind comparison: the locale's tolower of each byte, a prefix match.
bool StartsWithIgnoringCase(const char* p, const char* prefix) {
  for (; *prefix != '\0'; ++p, ++prefix) {
    if (*p == '\0' || std::tolower(*p) != std::tolower(*prefix)) return false;
  }
  return true;
}

// Whether some byte is from 127 up, eight at a time: a byte plus one carries into the top bit
// from 127 up (and a carry comes only from 255, which is high already).
bool HasLibraryHigh(const char* text, std::size_t length) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kTops = 0x8080808080808080u;
  std::uint64_t seen = 0;
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + i, sizeof word);
    // word itself has to be kept as well, because 0xFF plus one wraps to 0x00 and loses its top
    // bit. 0x7F plus one gives 0x80, which brings in 127.
    seen |= word | (word + kOnes);
  }
  // The last zero to seven bytes are tested one by one; a high one sets the same bits that the
  // result is read from.
  for (; i < length; ++i) seen |= static_cast<unsigned char>(text[i]) >= 127 ? kTops : 0;
  return (seen & kTops) != 0;
}

}  // namespace

std::size_t CountLibraryHigh(const char* from, const char* to) {
  std::size_t count = 0;
  for (const char* p = from; p < to; ++p) count += static_cast<unsigned char>(*p) >= 127 ? 1 : 0;
  return count;
}

LocaleXmlLexer::LocaleXmlLexer(const char* text, std::size_t length, bool condensed)
    : p_(text),
      end_(text + length),
      highBytes_(HasLibraryHigh(text, length) ? CountLibraryHigh(text, text + length) : 0),
      condensed_(condensed) {
  const auto* u = reinterpret_cast<const unsigned char*>(text);
  // Each comparison runs only if the one before held, so a text shorter than three bytes stops at
  // its NUL and is not read beyond it.
  utf8_ = u[0] == 0xef && u[1] == 0xbb && u[2] == 0xbf;
  encodingKnown_ = utf8_;
}

bool LocaleXmlLexer::IsLocaleDeclaration(const char* p) {
  const bool declaration = StartsWithIgnoringCase(p, "<?xml");
  // An exact "<?xml" is the same in every locale. Another casing, such as "<?XML", depends on how
  // the locale lowers letters, so it is noted whatever the answer was.
  if (std::strncmp(p, "<?xml", 5) != 0 && StartsWithAsciiNoCase(p, "<?xml")) mayDiffer_ = true;
  return declaration;
}

bool LocaleXmlLexer::HasRepeatedName() {
  // Sorting brings equal names together for adjacent_find. It reorders attributes_ in place, so
  // the order of the document is lost after this call.
  std::sort(attributes_.begin(), attributes_.end());
  if (std::adjacent_find(attributes_.begin(), attributes_.end()) == attributes_.end()) {
    return false;
  }
  mayDiffer_ = true;
  return true;
}

// "<?xml" then attributes up to ">". The document's first declaration sets the encoding of the
// rest, unless a byte order mark did.
const char* LocaleXmlLexer::Declaration(const char* p, bool atDocumentLevel) {
  // Returns the position after the ">", or null when the text ends first or an attribute cannot be
  // read. A repeated encoding attribute replaces the one before it.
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
      // Compared by content, since equal string literals need not share an address.
      const bool isEncoding = std::strcmp(keyword, "encoding") == 0;
      std::string value;
      p = Attribute(p, true, &value);
      if (p == nullptr) return nullptr;
      if (isEncoding) {
        encoding = value.c_str();  // up to a NUL, as the library hands it out
        // Looked up in the raw value, because a decoded one need not show the "&" any more.
        encodingAmpersand = rawValue_.find('&') != std::string_view::npos;
      }
    } else {
      while (*p != '\0' && *p != '>' && !IsSpace(*p)) ++p;
    }
  }
  return nullptr;
}

const char* LocaleXmlLexer::DeclarationKeyword(const char* p) {
  const char* found = nullptr;
  for (const char* keyword : {"version", "encoding", "standalone"}) {
    // The first match is kept, but the loop goes on so that the check for mayDiffer_ sees each
    // keyword. The match is by prefix: "versions" counts as "version".
    if (found == nullptr && *p != '\0' && StartsWithIgnoringCase(p, keyword)) found = keyword;
    if (std::strncmp(p, keyword, std::strlen(keyword)) != 0 && StartsWithAsciiNoCase(p, keyword)) {
      mayDiffer_ = true;  // the certain reading cannot know how the locale lowers it
    }
  }
  return found;
}

void LocaleXmlLexer::TakeEncoding(const std::string& name, bool hadAmpersand) {
  if (hadAmpersand) mayDiffer_ = true;  // the certain reading takes the value undecoded
  encodingKnown_ = true;
  utf8_ = name.empty() || StartsWithIgnoringCase(name.c_str(), "UTF-8") ||
          StartsWithIgnoringCase(name.c_str(), "UTF8");
}

// Returns the position after the ";", or null for a malformed reference. With a null out the
// reference is only stepped over, and referenceDecoded_ stays as it was.
const char* LocaleXmlLexer::CharacterReference(const char* p, std::string* out) {
  unsigned long code;
  const char* end = LibraryCharacterReference(p, code);
  if (end == nullptr) return nullptr;
  if (out != nullptr) {
    referenceDecoded_ = true;
    if (utf8_) {
      char bytes[4];
      // EncodeUtf8 returns 0 for codes from 0x200000 up, so such a reference adds nothing to out.
      out->append(bytes, EncodeUtf8(code, bytes));
    } else {
      *out += static_cast<char>(code);
    }
  }
  return end;
}

}  // namespace hl7xml
