// Text rules shared by builders and readers: decimals, timestamps, bounded record texts.
#ifndef HL7XML_CORE_TEXT_H_
#define HL7XML_CORE_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace hl7xml {

// A text argument of the host; a null pointer is taken as the empty text.
inline std::string ArgumentText(const char* text) { return text != nullptr ? text : ""; }
inline std::string_view ArgumentView(const char* text) { return text != nullptr ? text : ""; }

// An integer written with "%d".
std::string Decimal(int value);

// The local date and time as the fourteen digits YYYYMMDDhhmmss.
std::string LocalTimestamp();

// The decimal conversion of received text: leading white space, an optional sign, then digits up
// to the first other character; 0 without digits. Saturates at INT_MIN / INT_MAX.
int DecimalValue(const char* text);
inline int DecimalValue(const std::string& text) { return DecimalValue(text.c_str()); }

// A date as a number: the decimal conversion of at most the first eight digits (YYYYMMDD), so
// that a timestamp (19750412083000) gives its date (19750412).
int DateValue(const std::string& text);

// The text of a fixed-width record field: up to its NUL, never more than width bytes.
std::string BoundedText(const char* field, std::size_t width);
// The same text as a view of the field.
std::string_view BoundedView(const char* field, std::size_t width);

// Splits a field's name ("PID.5": segment, dot, field number in decimal without leading zeros,
// as placeholders and XML field elements are named); false for any other text.
bool SplitFieldName(const std::string& name, std::string& segment, int& field);
// The same with the segment as a view into name.
bool SplitFieldName(std::string_view name, std::string_view& segment, int& field);

// Whether XML 1.0 can carry the byte in a document: not a byte below 0x20 other than TAB, LF
// and CR, for which it has no form at all, not even a character reference.
inline bool IsXmlCarriable(unsigned char byte) {
  return byte >= 0x20 || byte == '\t' || byte == '\n' || byte == '\r';
}

// The entity that XML text writes for one of & < > " ', or null for any other byte. The
// converter and the message builders write these alike; they differ only for control bytes.
inline const char* XmlEntity(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&apos;";
    default:
      return nullptr;
  }
}

// The HL7 escape that carries a byte in text: \Xhh\, two upper-case hex digits.
std::string HexEscape(unsigned char byte);

// text with every byte that XML cannot carry written as its HL7 escape instead, so that no value
// is lost in a document (a NUL included).
std::string XmlCarriable(std::string_view text);

// Received text (an XML document, or ER7 text to convert) longer than this is not read: it is
// no message, and reading it would take many times its size in memory.
constexpr std::size_t kMaxReceivedSize = std::size_t{16} << 20;

// Stores text into a fixed-width field: at most width - 1 bytes, then NUL.
void StoreBoundedText(char* field, std::size_t width, std::string_view text);

}  // namespace hl7xml

#endif  // HL7XML_CORE_TEXT_H_
