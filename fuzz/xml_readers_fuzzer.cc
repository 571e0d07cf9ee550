// Fuzz target: every XML reader, XML2HL7, the general encoder and ORUR01Parse on the same received
// text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "HL7XML.h"
#include "hl7/xml_encoder.h"
#include "soundness.h"
#include "support/received_tree_reference.h"

namespace {

using hl7xml::fuzz::CheckRecord;
using hl7xml::fuzz::Require;

std::unique_ptr<_HL7SamInfo> DirtyRecord() {
  auto sample = std::make_unique<_HL7SamInfo>();
  std::memset(sample.get(), 0x5a, sizeof *sample);
  return sample;
}

void ReadSamples(CHL7XML& hl7, char* message) {
  const auto response = DirtyRecord();
  if (!hl7.GetDSRQ03XML(message, *response)) hl7xml::fuzz::CheckAllZero(*response);
  CheckRecord(*response);
  const auto result = DirtyRecord();
  hl7.GetORUR01XML(message, *result);
  CheckRecord(*result);
}

void ReadQueries(CHL7XML& hl7, char* message) {
  std::string status, sampleId, start, end;
  hl7.GetQAK(message, status);
  hl7.GetQRYQ02XML(message, sampleId, start, end);
}

void Encode(CHL7XML& hl7, const char* message) {
  const std::string er7 = hl7.XML2HL7(message);
  Require(er7.empty() || er7.back() == '\x1c', "ER7 from XML without its end block");
}

// Either whole segment lines or nothing, with the reason.
void EncodeAnyMessage(const std::uint8_t* data, std::size_t size) {
  std::string er7, error;
  const bool done =
      hl7::encodeER7(std::string_view(reinterpret_cast<const char*>(data), size), er7, error);
  Require(
      done ? !er7.empty() && er7.back() == '\r' && error.empty() : er7.empty() && !error.empty(),
      "the encoder's answer is not whole segments or a reason");
}

// The host's own values: a counter from the first four bytes, a name picked by the fifth.
void StoreNamedValue(CHL7XML& hl7, const std::uint8_t* data, std::size_t size, const char* value) {
  static const char* const kNames[] = {"OBX.1", "OBX.3", "OBX.5", "OBX.16", "PID.5",
                                       "PID.7", "OBR.7", "OBX",   "",       "OBX.01"};
  if (size < 5) return;
  int counter;
  std::memcpy(&counter, data, sizeof counter);
  const char* name = kNames[data[4] % (sizeof kNames / sizeof *kNames)];
  _HL7SamInfo sample{};
  hl7.ORUR01Parse(counter, name, value, sample);
  CheckRecord(sample);
}

// The compact tree holds what the readers see of the whole document's tree.
void CompareTreeReading(const char* message) {
  Require(hl7xml::ReadingOfTree(message) == hl7xml::ReadingOfWholeDocument(message),
          "the compact tree differs from the whole document's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::unique_ptr<char[]> message = hl7xml::fuzz::ExactText(data, size);
  CHL7XML hl7;
  ReadQueries(hl7, message.get());
  ReadSamples(hl7, message.get());
  Encode(hl7, message.get());
  EncodeAnyMessage(data, size);
  CompareTreeReading(message.get());
  StoreNamedValue(hl7, data, size, message.get());
  return 0;
}
