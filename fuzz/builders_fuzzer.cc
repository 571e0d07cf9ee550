// Fuzz target: every message builder on raw record bytes (texts without NULs, any ItemCount)
// and on texts taken from the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "HL7XML.h"
#include "core/text.h"
#include "soundness.h"

namespace {

using hl7xml::fuzz::CheckFramedEr7;
using hl7xml::fuzz::CheckFramedXml;

// The input repeated over the whole record, so that most texts fill their fields to the end.
_HL7SamInfo RawRecord(const std::uint8_t* data, std::size_t size) {
  _HL7SamInfo sample;
  auto* bytes = reinterpret_cast<unsigned char*>(&sample);
  for (std::size_t i = 0; i < sizeof sample; ++i) bytes[i] = size > 0 ? data[i % size] : 'A';
  return sample;
}

// The texts a host passes beside the record, each from a field of it.
struct Texts {
  explicit Texts(const _HL7SamInfo& sample)
      : event(Text(sample.Sex)),
        controlId(Text(sample.PatientIdExternal)),
        code(Text(sample.Priority)),
        message(Text(sample.ClinicalInfo)),
        status(Text(sample.OrderingProvider)),
        sampleId(Text(sample.FillerOrderNo)),
        start(Text(sample.ObservationTime)),
        end(Text(sample.CallbackPhone)) {}

  template <std::size_t N>
  static std::string Text(const char (&field)[N]) {
    return hl7xml::BoundedText(field, N);
  }

  std::string event, controlId, code, message, status, sampleId, start, end;
};

void Release(CHL7XML& hl7, const char* buffer) { hl7.HL7XMLDelete(const_cast<char*>(buffer)); }

void CheckXml(CHL7XML& hl7, const char* buffer) {
  CheckFramedXml(buffer);
  Release(hl7, buffer);
}

void CheckEr7(CHL7XML& hl7, const char* buffer) {
  CheckFramedEr7(buffer);
  Release(hl7, buffer);
}

void BuildXml(CHL7XML& hl7, const _HL7SamInfo& sample, Texts& t) {
  const int number = sample.BirthDate;
  CheckXml(hl7, hl7.ORU_R01SAMmsgXML(sample, number));
  CheckXml(hl7, hl7.ORU_R01STDmsgXML());
  CheckXml(hl7, hl7.ORU_R01QCmsgXML());
  CheckXml(hl7, hl7.ACKmsgXML(t.event.c_str()));
  CheckXml(hl7, hl7.QRY_Q02msgXML(number, t.sampleId.data(), t.start.c_str(), t.end.c_str()));
  CheckXml(hl7, hl7.QCK_Q02msgXML(t.event.c_str(), t.status.c_str()));
  CheckXml(hl7, hl7.DSR_Q03msgXML(number, t.status.c_str(), t.sampleId.data(), sample,
                                  t.start.c_str(), t.end.c_str()));
}

void BuildEr7(CHL7XML& hl7, const _HL7SamInfo& sample, Texts& t) {
  const int number = sample.BirthDate;
  CheckEr7(hl7, hl7.ORU_R01SAMmsgHL7(sample, number));
  CheckEr7(hl7, hl7.ACKmsgHL7(t.event.c_str(), t.controlId.data(), t.code.data(), t.message.data(),
                              sample.CountyCode));
  CheckEr7(hl7, hl7.QRY_Q02msgHL7(number, t.sampleId.data(), t.start.c_str(), t.end.c_str(),
                                  t.controlId.c_str()));
  CheckEr7(hl7, hl7.QCK_Q02msgHL7(t.event.c_str(), t.controlId.c_str(), t.status.c_str()));
  CheckEr7(hl7, hl7.DSR_Q03msgHL7(number, t.status.c_str(), t.sampleId.data(), sample,
                                  t.start.c_str(), t.end.c_str()));
  // A prototype of any length the host asks for.
  hl7.SegHL7(t.event, sample.CountyCode);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const _HL7SamInfo sample = RawRecord(data, size);
  Texts texts(sample);
  CHL7XML hl7;
  BuildXml(hl7, sample, texts);
  BuildEr7(hl7, sample, texts);
  return 0;
}
