// Readable text of a whole sample record, so that a failed comparison shows the fields that differ.
#ifndef HL7XML_TESTS_SUPPORT_SAMPLE_DESCRIPTION_H_
#define HL7XML_TESTS_SUPPORT_SAMPLE_DESCRIPTION_H_

#include <cstring>
#include <sstream>
#include <string>

#include "HL7XML.h"

namespace hl7xml_test {

template <std::size_t N>
std::string Text(const char (&field)[N]) {
  const void* nul = std::memchr(field, '\0', N);
  return std::string(field, nul ? static_cast<const char*>(nul) - field : N);
}

// Every scalar field, then each item that holds anything.
inline std::string Describe(const _HL7SamInfo& s) {
  std::ostringstream out;
#define HL7XML_TEST_FIELD(name) out << #name "=" << Text(s.name) << "\n"
  HL7XML_TEST_FIELD(FillerOrderNo);
  HL7XML_TEST_FIELD(PlacerOrderNo);
  HL7XML_TEST_FIELD(SpecimenSource);
  HL7XML_TEST_FIELD(PatientName);
  HL7XML_TEST_FIELD(Sex);
  out << "BirthDate=" << s.BirthDate << "\nCountyCode=" << s.CountyCode << "\n";
  HL7XML_TEST_FIELD(PatientIdExternal);
  HL7XML_TEST_FIELD(PatientIdInternal);
  HL7XML_TEST_FIELD(AlternatePatientId);
  HL7XML_TEST_FIELD(CallbackPhone);
  HL7XML_TEST_FIELD(OrderingProvider);
  HL7XML_TEST_FIELD(ResponsibleObserver);
  HL7XML_TEST_FIELD(ClinicalInfo);
  HL7XML_TEST_FIELD(ObservationTime);
  HL7XML_TEST_FIELD(Priority);
#undef HL7XML_TEST_FIELD
  out << "ItemCount=" << s.ItemCount << "\n";
  static const _HL7ItemInfo kEmpty{};
  for (int i = 0; i < HL7XML_MAX_ITEMS; ++i) {
    const _HL7ItemInfo& item = s.Items[i];
    if (std::memcmp(&item, &kEmpty, sizeof item) == 0) continue;
    out << "Items[" << i << "]=" << Text(item.ItemCode) << "|" << Text(item.ItemName) << "|"
        << Text(item.AccessChecks) << "|" << Text(item.ResultValue) << "|" << Text(item.Units)
        << "|" << Text(item.ReferenceRange) << "\n";
  }
  return out.str();
}

// Equal records have equal bytes, the bytes after each NUL included.
inline bool SameBytes(const _HL7SamInfo& a, const _HL7SamInfo& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace hl7xml_test

#endif  // HL7XML_TESTS_SUPPORT_SAMPLE_DESCRIPTION_H_
