// Result buffers: copies text into exactly-sized blocks of the process heap.
#include "core/result_buffer.h"

#include <cstring>

#include "core/er7_format.h"
#include "core/platform.h"

namespace hl7xml {

const char* NewResultBuffer(const std::string& text) {
  char* block = static_cast<char*>(AllocateHeapBlock(text.size() + 1));
  // The count takes in the NUL that c_str() guarantees; a NUL inside text is copied too and does
  // not shorten the block.
  if (block != nullptr) std::memcpy(block, text.c_str(), text.size() + 1);
  return block;
}

const char* NewFramedXmlBuffer(const std::string& document) {
  std::string framed;
  // Four frame bytes surround the document; NewResultBuffer adds the NUL as the fifth.
  framed.reserve(document.size() + 4);
  framed += kStartBlock;
  framed += document;
  framed += kCarriageReturn;
  framed += kEndBlock;
  framed += kCarriageReturn;
  return NewResultBuffer(framed);
}

const char* NewFramedEr7Buffer(std::string_view message) {
  char* block = static_cast<char*>(AllocateHeapBlock(message.size() + 2));
  if (block == nullptr) return nullptr;
  // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
  if (!message.empty()) std::memcpy(block, message.data(), message.size());
  block[message.size()] = kCarriageReturn;
  block[message.size() + 1] = '\0';
  return block;
}

}  // namespace hl7xml
