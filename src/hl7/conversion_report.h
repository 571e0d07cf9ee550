// What a conversion could not keep: counts of skipped parts and the first few as readable texts.
#ifndef HL7XML_HL7_CONVERSION_REPORT_H_
#define HL7XML_HL7_CONVERSION_REPORT_H_

#include <string>
#include <vector>

namespace hl7 {

struct ConversionReport {
  int segments = 0, fields = 0, components = 0, values = 0;  // skipped counts
  // The first few, readable: "OBX.19: beyond the v2.3.1 definition of OBX".
  std::vector<std::string> warnings;
  int controlBytes = 0;  // kept, written as \Xhh\: no loss
  bool complete() const { return segments == 0 && fields == 0 && components == 0 && values == 0; }
};

}  // namespace hl7

#endif  // HL7XML_HL7_CONVERSION_REPORT_H_
