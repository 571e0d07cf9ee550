// The conversion entry point for the library's own code (the CLI, the C interface, the tests):
// ER7 to HL7 v2 XML with options, and a report of what the conversion could not keep.
#ifndef HL7XML_HL7_CONVERSION_H_
#define HL7XML_HL7_CONVERSION_H_

#include <string>

#include "HL7XML.h"  // HL7XML_API
#include "hl7/conversion_report.h"
#include "hl7/dictionary_lookup.h"

namespace hl7 {

struct ConversionOptions {
  bool echo = true;                    // the element echo on standard output, as HL72XML writes it
  std::string dictionaryDirectory;     // empty: the lookup order of findDictionaryDirectory
  ConversionReport* report = nullptr;  // not owned; emptied, then filled, when given
};

// The dictionary file that a conversion of er7 uses and the HL7 version it defines: from
// dictionaryDirectory, or the lookup order of findDictionaryDirectory when that is empty. The
// file need not exist: then no dictionary was found, and dictionaryPlacesLookedIn() says where.
// Never throws (out of memory: an empty file name).
HL7XML_API DictionaryChoice dictionaryFor(const std::string& er7,
                                          const std::string& dictionaryDirectory);
// The places the lookup order looks in, for a message that none holds a dictionary.
HL7XML_API std::string dictionaryPlacesLookedIn();

// Converts er7 with the library's fixed settings into xml (emptied first). 0: a document was
// written into xml, 1: no document (xml empty) — the values of HL72XML. Never throws.
HL7XML_API int convertER7(const std::string& er7, std::string& xml,
                          const ConversionOptions& options);

}  // namespace hl7

#endif  // HL7XML_HL7_CONVERSION_H_
