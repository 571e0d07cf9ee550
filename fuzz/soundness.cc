// The soundness checks of the fuzz targets, with libxml2 as the strict XML parser.
#include "soundness.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/record_map.h"

namespace hl7xml::fuzz {
namespace {

// Leaves out the surrogates, 0xFFFE, 0xFFFF and all above 0x10FFFF. For a single byte only the
// control characters below 0x20 other than tab, LF and CR fail.
bool IsXmlCharacter(unsigned long c) {
  return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) ||
         (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff);
}

// Names the place of a fault in a document.
void RequireAt(bool condition, const char* what, std::string_view xml, std::size_t at) {
  if (condition) return;
  // Shows up to 80 bytes around the place: byte 100 prints from 60 on, byte 10 from the start.
  const std::size_t from = at < 40 ? 0 : at - 40;
  std::fprintf(stderr, "at byte %zu of %zu: ...%.*s...\n", at, xml.size(),
               static_cast<int>(std::min<std::size_t>(80, xml.size() - from)), xml.data() + from);
  Require(false, what);
}

// Character references name characters too: &#1; is as unsound as the byte 0x01.
void CheckCharacters(std::string_view xml) {
  for (std::size_t i = 0; i < xml.size(); ++i) {
    const auto byte = static_cast<unsigned char>(xml[i]);
    RequireAt(IsXmlCharacter(byte), "a byte that XML 1.0 does not allow in a document", xml, i);
    if (xml.compare(i, 2, "&#") != 0) continue;
    const bool hex = i + 2 < xml.size() && xml[i + 2] == 'x';
    // strtoul needs a terminated text, hence the copy, and stops at the semicolon: "&#x1F600;"
    // gives 0x1F600, which passes, and "&#1;" gives 1, which fails. A reference without digits
    // gives 0 and fails too.
    const std::string digits(xml.substr(i + (hex ? 3 : 2), 12));
    RequireAt(IsXmlCharacter(std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10)),
              "a character reference that XML 1.0 does not allow", xml, i);
  }
}

void IgnoreXmlError(void*, const char*, ...) {}

// The offset counts from record, which may be the whole sample or one item. The search ends at the
// field's width, so a NUL in the next field does not count.
void CheckTextField(const void* record, const FieldRef& field) {
  if (field.isInteger) return;
  const char* bytes = static_cast<const char*>(record) + field.offset;
  Require(std::memchr(bytes, '\0', field.width) != nullptr,
          "a record text without its NUL inside the field");
}

bool IsZero(const void* bytes, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < size; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

}  // namespace

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "unsound result: %s\n", what);
  std::abort();
}

std::unique_ptr<char[]> ExactText(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<char[]> text(new char[size + 1]);
  // An empty input may come with a null pointer, which memcpy must not be given even for no bytes.
  if (size > 0) std::memcpy(text.get(), data, size);
  text[size] = '\0';
  return text;
}

void CheckDocument(std::string_view xml, bool declared) {
  // Runs before the parser so that a bad character is reported with its own reason and place.
  CheckCharacters(xml);
  xmlSetGenericErrorFunc(nullptr, IgnoreXmlError);
  // Undeclared text is read as ISO-8859-1, where every byte is a character, so bytes from 0x80 on
  // cannot fail as broken UTF-8. With declared set, the null lets the parser go by the document
  // itself.
  xmlDocPtr document = xmlReadMemory(
      xml.data(), static_cast<int>(xml.size()), nullptr, declared ? nullptr : "ISO-8859-1",
      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
  if (document == nullptr) {
    const xmlError* error = xmlGetLastError();
    std::fprintf(stderr, "%s", error != nullptr && error->message ? error->message : "");
    RequireAt(false, "a document that a strict XML parser rejects", xml,
              error != nullptr && error->int2 > 0 ? static_cast<std::size_t>(error->int2) : 0);
  }
  // The root belongs to the document, so only the answer is kept past the free.
  const bool hasRoot = xmlDocGetRootElement(document) != nullptr;
  xmlFreeDoc(document);
  Require(hasRoot, "a document without a root element");
}

void CheckRecord(const _HL7SamInfo& sample) {
  for (const FieldRef& field : kSampleLines) CheckTextField(&sample, field);
  Require(sample.ItemCount >= 0 && sample.ItemCount <= HL7XML_MAX_ITEMS, "ItemCount outside 0..50");
  for (int i = 0; i < HL7XML_MAX_ITEMS; ++i) {
    // With ItemCount 2, items 2 to 49 must be zero in every byte, padding included.
    if (i >= sample.ItemCount) {
      Require(IsZero(&sample.Items[i], sizeof sample.Items[i]), "an item written past ItemCount");
    }
    for (const ItemField& field : kItemFields) CheckTextField(&sample.Items[i], field.field);
  }
}

void CheckAllZero(const _HL7SamInfo& sample) {
  Require(IsZero(&sample, sizeof sample), "a record half filled by a failed read");
}

std::string_view CheckResultBuffer(const char* buffer) {
  Require(buffer != nullptr, "no result buffer");
  const std::size_t length = std::strlen(buffer);
  // A text of 10 bytes must sit in a block of 11. A NUL inside the text shows here as well, since
  // strlen stops early.
  Require(__sanitizer_get_allocated_size(buffer) == length + 1,
          "a result buffer that its text does not fill exactly");
  return std::string_view(buffer, length);
}

void CheckFramedXml(const char* buffer) {
  const std::string_view text = CheckResultBuffer(buffer);
  // The length is tested first, or the substr position would wrap around. Five bytes are the
  // frame's four and one of document.
  Require(text.size() >= 5 && text.front() == '\x0b' && text.substr(text.size() - 3) == "\r\x1c\r",
          "an XML message without its frame");
  CheckDocument(text.substr(1, text.size() - 4));
}

void CheckFramedEr7(const char* buffer) {
  const std::string_view text = CheckResultBuffer(buffer);
  // Two end bytes suffice here, as the CR before them belongs to the last segment. The segments
  // themselves are not checked.
  Require(text.size() >= 3 && text.front() == '\x0b' && text.substr(text.size() - 2) == "\x1c\r",
          "an ER7 message without its frame");
}

}  // namespace hl7xml::fuzz
