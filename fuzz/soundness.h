// Soundness checks of the fuzz targets: what the library hands back must be well formed, not only
// free of memory faults. A failed check aborts, which libFuzzer reports as a finding.
#ifndef HL7XML_FUZZ_SOUNDNESS_H_
#define HL7XML_FUZZ_SOUNDNESS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "HL7XML.h"

namespace hl7xml::fuzz {

// Aborts with what when condition is false.
void Require(bool condition, const char* what);

// The input as a NUL-terminated text in a block of exactly size + 1 bytes, so that a read past
// its NUL is caught. Bytes after an inner NUL are not seen by the readers, as for a host.
std::unique_ptr<char[]> ExactText(const std::uint8_t* data, std::size_t size);

// A document parses as XML 1.0 on its own (every byte a character, as the library writes 8-bit
// text; declared: in the encoding it declares, UTF-8 without a declaration), has one root element
// and holds only characters XML 1.0 allows, as bytes or references.
void CheckDocument(std::string_view xml, bool declared = false);

// A record read from received text: every text field NUL-terminated inside its width, ItemCount
// 0 to 50, the items past ItemCount untouched (zero).
void CheckRecord(const _HL7SamInfo& sample);
void CheckAllZero(const _HL7SamInfo& sample);

// A result buffer: one NUL-terminated text that fills its block exactly. Returns its text.
std::string_view CheckResultBuffer(const char* buffer);
// A built XML message: 0x0B, a document that passes CheckDocument, 0x0D 0x1C 0x0D.
void CheckFramedXml(const char* buffer);
// A built ER7 message: 0x0B, segments, 0x1C 0x0D.
void CheckFramedEr7(const char* buffer);

}  // namespace hl7xml::fuzz

#endif  // HL7XML_FUZZ_SOUNDNESS_H_
