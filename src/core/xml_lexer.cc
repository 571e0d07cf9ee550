// The byte-level XML rules that the readers share.
#include "core/xml_lexer.h"

namespace hl7xml {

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
  const bool hex = p[2] == 'x';
  if (hex && p[3] == '\0') return nullptr;
  const char* semicolon = std::strchr(p + (hex ? 3 : 2), ';');
  if (semicolon == nullptr) return nullptr;
  code = 0;
  unsigned multiplier = 1;
  for (const char* q = semicolon - 1; *q != (hex ? 'x' : '#'); --q) {
    const int digit = hex ? HexDigitValue(*q) : (*q >= '0' && *q <= '9' ? *q - '0' : -1);
    if (digit < 0) return nullptr;
    code += static_cast<unsigned long>(multiplier * static_cast<unsigned>(digit));
    multiplier *= hex ? 16 : 10;
  }
  return semicolon + 1;
}

}  // namespace hl7xml
