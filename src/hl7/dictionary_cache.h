// Loaded dictionaries shared by every conversion of the process.
#ifndef HL7XML_HL7_DICTIONARY_CACHE_H_
#define HL7XML_HL7_DICTIONARY_CACHE_H_

#include <memory>
#include <string>

#include "hl7/dictionary.h"

namespace hl7 {

// The dictionary of file: the one loaded before while the file keeps the stamp it had then (size,
// times of modification and of change, volume and file number: one status call tells), otherwise
// a new load, kept for later calls when it
// succeeds; a failed load is handed back, not kept. Safe from any thread: the dictionaries are
// shared read only.
std::shared_ptr<const HL7Dictionary> loadedDictionary(const std::string& file);

}  // namespace hl7

#endif  // HL7XML_HL7_DICTIONARY_CACHE_H_
