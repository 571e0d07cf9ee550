// Fuzz target: every ER7 reader on the same received text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "HL7XML.h"
#include "soundness.h"

namespace {

using hl7xml::fuzz::CheckRecord;
using hl7xml::fuzz::Require;

// A GetACKHL7 buffer on the heap, exactly its documented capacity.
std::unique_ptr<char[]> AckBuffer() {
  std::unique_ptr<char[]> buffer(new char[HL7XML_ACK_TEXT_CAPACITY]);
  // The filler with a NUL in the last byte makes a valid string on entry, while a reader that
  // overwrites that byte without ending its text leaves no NUL to find.
  std::memset(buffer.get(), 'x', HL7XML_ACK_TEXT_CAPACITY - 1);
  buffer[HL7XML_ACK_TEXT_CAPACITY - 1] = '\0';
  return buffer;
}

// The search is bounded by the capacity, so a missing NUL is reported without reading past the
// buffer.
void CheckAckBuffer(const std::unique_ptr<char[]>& buffer) {
  Require(std::memchr(buffer.get(), '\0', HL7XML_ACK_TEXT_CAPACITY) != nullptr,
          "an ACK text without its NUL inside the buffer");
}

void ReadAcknowledgements(CHL7XML& hl7, char* message) {
  const auto controlId = AckBuffer(), code = AckBuffer(), text = AckBuffer();
  int error = -1;
  hl7.GetACKHL7(message, controlId.get(), code.get(), text.get(), error);
  // Pointers are listed because a unique_ptr cannot be copied into the list.
  for (const auto* buffer : {&controlId, &code, &text}) CheckAckBuffer(*buffer);
  std::string answerId, status;
  hl7.GetQAKHL7(message, answerId, status);
}

void ReadQuery(CHL7XML& hl7, char* message) {
  std::string controlId, sampleId, start, end;
  hl7.GetQRYQ02HL7(message, controlId, sampleId, start, end);
}

void ReadSample(CHL7XML& hl7, const char* message) {
  // Exactly one record on the heap: a byte written past it is caught.
  const auto sample = std::make_unique<_HL7SamInfo>();
  // make_unique zeroes the record, so it is refilled with a non-zero pattern. The all-zero check
  // after a refused message then passes only if ParseHL7 itself cleared the record.
  std::memset(sample.get(), 0x5a, sizeof *sample);
  int continuation = 0;
  const bool read = hl7.ParseHL7(message, *sample, continuation);
  CheckRecord(*sample);
  if (!read) hl7xml::fuzz::CheckAllZero(*sample);
}

void ReadMessageType(CHL7XML& hl7, const char* message) {
  const char* type = hl7.GetHL7MessageType(message);
  Require(hl7xml::fuzz::CheckResultBuffer(type).find('_') != std::string::npos,
          "a message type without its underscore");
  // Released only after the check, which still reads the buffer.
  hl7.HL7XMLDelete(const_cast<char*>(type));
}

void StripFrame(CHL7XML& hl7, const char* message) {
  // The Remove calls edit their argument, so they get a copy that ends at the first NUL.
  std::string text(message);
  hl7.RemoveSB(text);
  hl7.RemoveEB(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::unique_ptr<char[]> message = hl7xml::fuzz::ExactText(data, size);
  CHL7XML hl7;
  // The readers share one buffer, so a change made by one would be seen by those after it.
  ReadMessageType(hl7, message.get());
  ReadAcknowledgements(hl7, message.get());
  ReadQuery(hl7, message.get());
  ReadSample(hl7, message.get());
  StripFrame(hl7, message.get());
  return 0;
}
