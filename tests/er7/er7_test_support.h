// Helpers of the ER7 builder tests: bar runs, masked timestamps, a filled sample record.
#ifndef HL7XML_TESTS_ER7_ER7_TEST_SUPPORT_H_
#define HL7XML_TESTS_ER7_ER7_TEST_SUPPORT_H_

#include <cctype>
#include <cstring>
#include <string>

#include "HL7XML.h"

namespace er7test {

inline std::string Bars(int n) { return std::string(n, '|'); }

// Every field of exactly 14 digits (MSH-7, QRD-1) becomes "<TS>".
inline std::string MaskTimestamps(std::string text) {
  const std::size_t kDigits = 14;
  for (std::size_t at = 0; at + kDigits + 1 < text.size(); ++at) {
    if (text[at] != '|' || text[at + kDigits + 1] != '|') continue;
    bool digits = true;
    for (std::size_t i = 1; i <= kDigits; ++i) {
      digits = digits && std::isdigit(static_cast<unsigned char>(text[at + i]));
    }
    if (digits) text.replace(at + 1, kDigits, "<TS>");
  }
  return text;
}

template <std::size_t N>
void Put(char (&field)[N], const char* text) {
  std::strncpy(field, text, N - 1);
  field[N - 1] = '\0';
}

inline void PutItem(_HL7ItemInfo& item, const char* code, const char* name, const char* checks,
                    const char* value, const char* units, const char* range) {
  Put(item.ItemCode, code);
  Put(item.ItemName, name);
  Put(item.AccessChecks, checks);
  Put(item.ResultValue, value);
  Put(item.Units, units);
  Put(item.ReferenceRange, range);
}

// Every scalar field set to a value of its own; ItemCount 0, Items[0] and Items[1] filled.
inline _HL7SamInfo FilledSample() {
  _HL7SamInfo sample{};
  Put(sample.FillerOrderNo, "FILLER");
  Put(sample.PlacerOrderNo, "PLACER");
  Put(sample.SpecimenSource, "SRC");
  Put(sample.PatientName, "NAME");
  Put(sample.Sex, "F");
  sample.BirthDate = 19800101;
  sample.CountyCode = -33;
  Put(sample.PatientIdExternal, "EXT");
  Put(sample.PatientIdInternal, "INT");
  Put(sample.AlternatePatientId, "ALT");
  Put(sample.CallbackPhone, "555");
  Put(sample.OrderingProvider, "DOC");
  Put(sample.ResponsibleObserver, "OBS");
  Put(sample.ClinicalInfo, "CLIN");
  Put(sample.ObservationTime, "20240101");
  Put(sample.Priority, "R");
  PutItem(sample.Items[0], "GLU", "Glucose", "AC", "5.5", "mmol/L", "3.9-6.1");
  PutItem(sample.Items[1], "UREA", "Urea", "", "7.1", "mmol/L", "2.5-7.5");
  return sample;
}

}  // namespace er7test

#endif  // HL7XML_TESTS_ER7_ER7_TEST_SUPPORT_H_
