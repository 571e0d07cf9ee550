// Result buffers: message text handed to the host in a block of the process heap.
#ifndef HL7XML_CORE_RESULT_BUFFER_H_
#define HL7XML_CORE_RESULT_BUFFER_H_

#include <string>
#include <string_view>

namespace hl7xml {

// A new block holding text and its NUL, exactly text.size() + 1 bytes; null when the heap has no
// block. The caller releases it with FreeHeapBlock (the host: HL7XMLDelete).
const char* NewResultBuffer(const std::string& text);

// The frame around a printed XML document: 0x0B, document, 0x0D, 0x1C, 0x0D (n + 5 bytes).
const char* NewFramedXmlBuffer(const std::string& document);

// ER7 message text (0x0B, segments, 0x1C) closed by the frame's last CR (n + 2 bytes).
const char* NewFramedEr7Buffer(std::string_view message);

}  // namespace hl7xml

#endif  // HL7XML_CORE_RESULT_BUFFER_H_
