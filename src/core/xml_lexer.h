// The byte-level rules under every XML reader, one place for each: which bytes are white space,
// names and markup under each reading, how a UTF-8 character is stepped over and written, the five
// named entities, and how the DOM library reads a character reference.
#ifndef HL7XML_CORE_XML_LEXER_H_
#define HL7XML_CORE_XML_LEXER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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
  return u[0] == 0xef && ((u[1] == 0xbb && u[2] == 0xbf) || (u[1] == 0xbf && u[2] >= 0xbe));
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

// The end of the name bytes from p on under the library's reading.
inline const char* LibraryNameEnd(const char* p) {
  while ((LibraryClass(*p) & kXmlNameChar) != 0) ++p;
  return p;
}

}  // namespace hl7xml

#endif  // HL7XML_CORE_XML_LEXER_H_
