// The conversion entry point for the library's own code (the CLI, the C interface, the tests):
// ER7 to HL7 v2 XML with options, and a report of what the conversion could not keep.
#ifndef HL7XML_HL7_CONVERSION_H_
#define HL7XML_HL7_CONVERSION_H_

#include <string>

#include "HL7XML.h"  // HL7XML_API
#include "hl7/conversion_report.h"

namespace hl7 {

struct ConversionOptions {
  bool echo = true;                    // the element echo on standard output, as HL72XML writes it
  std::string dictionaryDirectory;     // empty: the lookup order of findDictionaryDirectory
  ConversionReport* report = nullptr;  // not owned; emptied, then filled, when given
};

// Converts er7 with the library's fixed settings into xml (emptied first). 0: a document was
// written into xml, 1: no document (xml empty) — the values of HL72XML. Never throws.
HL7XML_API int convertER7(const std::string& er7, std::string& xml,
                          const ConversionOptions& options);

}  // namespace hl7

#endif  // HL7XML_HL7_CONVERSION_H_
