// Filled sample records for the tests: bounded field copies, a record from its texts, numbered
// items, and the records several suites share.
#ifndef HL7XML_TESTS_SUPPORT_SAMPLE_FIXTURE_H_
#define HL7XML_TESTS_SUPPORT_SAMPLE_FIXTURE_H_

#include <algorithm>
#include <cstring>
#include <string>

#include "HL7XML.h"

namespace hl7xml_test {

// Copies text into a record field, cut to the field's width, the rest of the field NULs.
template <std::size_t N>
void Put(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

inline void PutItem(_HL7ItemInfo& item, const std::string& code, const std::string& name,
                    const std::string& checks, const std::string& value, const std::string& units,
                    const std::string& range) {
  Put(item.ItemCode, code);
  Put(item.ItemName, name);
  Put(item.AccessChecks, checks);
  Put(item.ResultValue, value);
  Put(item.Units, units);
  Put(item.ReferenceRange, range);
}

// The scalar fields of a record, in the record's order.
struct SampleValues {
  std::string fillerOrderNo, placerOrderNo, specimenSource, patientName, sex;
  int birthDate;
  int countyCode;
  std::string patientIdExternal, patientIdInternal, alternatePatientId, callbackPhone,
      orderingProvider, responsibleObserver, clinicalInfo, observationTime, priority;
};

// A record holding the values; ItemCount 0 and every item empty.
inline _HL7SamInfo SampleOf(const SampleValues& values) {
  _HL7SamInfo sample{};
  Put(sample.FillerOrderNo, values.fillerOrderNo);
  Put(sample.PlacerOrderNo, values.placerOrderNo);
  Put(sample.SpecimenSource, values.specimenSource);
  Put(sample.PatientName, values.patientName);
  Put(sample.Sex, values.sex);
  sample.BirthDate = values.birthDate;
  sample.CountyCode = values.countyCode;
  Put(sample.PatientIdExternal, values.patientIdExternal);
  Put(sample.PatientIdInternal, values.patientIdInternal);
  Put(sample.AlternatePatientId, values.alternatePatientId);
  Put(sample.CallbackPhone, values.callbackPhone);
  Put(sample.OrderingProvider, values.orderingProvider);
  Put(sample.ResponsibleObserver, values.responsibleObserver);
  Put(sample.ClinicalInfo, values.clinicalInfo);
  Put(sample.ObservationTime, values.observationTime);
  Put(sample.Priority, values.priority);
  return sample;
}

// Items 0 to count - 1 as item n: "Cn", "Name of test n", access checks "A" on odd n only, "5.n",
// "mmol/L", "3.9-6.1"; ItemCount is count.
inline void PutNumberedItems(_HL7SamInfo& sample, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    PutItem(sample.Items[i], "C" + n, "Name of test " + n, i % 2 ? "A" : "", "5." + n, "mmol/L",
            "3.9-6.1");
  }
  sample.ItemCount = count;
}

// Every scalar field set to a short value of its own; ItemCount 0, Items[0] and Items[1] filled.
inline _HL7SamInfo FilledSample() {
  _HL7SamInfo sample = SampleOf({"FILLER", "PLACER", "SRC", "NAME", "F", 19800101, -33, "EXT",
                                 "INT", "ALT", "555", "DOC", "OBS", "CLIN", "20240101", "R"});
  PutItem(sample.Items[0], "GLU", "Glucose", "AC", "5.5", "mmol/L", "3.9-6.1");
  PutItem(sample.Items[1], "UREA", "Urea", "", "7.1", "mmol/L", "2.5-7.5");
  return sample;
}

// A record whose texts hold no delimiter, FillerOrderNo and ClinicalInfo filling their fields
// exactly; itemCount numbered items.
inline _HL7SamInfo DelimiterFreeSample(int itemCount) {
  _HL7SamInfo sample = SampleOf(
      {std::string(sizeof(_HL7SamInfo::FillerOrderNo) - 1, 'F'), "P-2026-0001", "Serum",
       "M\xfcller Anna", "F", 19800101, -42, "E1", "I1", "A1", "555 0100", "Dr No", "Dr Who",
       std::string(sizeof(_HL7SamInfo::ClinicalInfo) - 1, 'c'), "20261222101500", "R"});
  PutNumberedItems(sample, itemCount);
  return sample;
}

}  // namespace hl7xml_test

#endif  // HL7XML_TESTS_SUPPORT_SAMPLE_FIXTURE_H_
