// The sample readers of CHL7XML (ParseHL7, GetDSRQ03XML, GetORUR01XML) with a report of what the
// record could not keep: each value cut to its field's width, and the items beyond the fiftieth.
// They read exactly as the members do and fill the record with the same bytes.
#ifndef HL7XML_HL7_READ_H_
#define HL7XML_HL7_READ_H_

#include <cstddef>
#include <string>
#include <vector>

#include "HL7XML.h"  // HL7XML_API, the records
#include "hl7_message.h"

namespace hl7 {

// A received value longer than its record field holds, stored cut to the field's width.
struct CutValue {
  std::string field;     // "PatientName"; an item's field: "Items[3].ResultValue"
  std::string path;      // where the message carries it: "PID-5", "OBX[4]-5", "DSP[18]-3.4"
  std::string value;     // the value as received, whole
  std::size_t capacity;  // the characters the field holds (width - 1): those stored
};

struct ReadReport {
  std::vector<CutValue> cutValues;  // in message order
  int items = 0;                    // items the message carries
  int itemsStored = 0;              // of them stored: at most 50
  std::string itemsIn;              // what carries them: "OBX segments", "item lines"
  bool notesLost = false;           // memory ran out while a cut value was noted

  bool complete() const { return cutValues.empty() && items == itemsStored && !notesLost; }
};

// The report as readable lines: one per cut value ("PID-5 \"...\" stored as \"...\": its record
// field holds 49 characters"), then one for the items beyond 50 ("60 OBX segments, 50 stored: a
// record holds 50 items"), then "more values may have been cut: memory ran out while they were
// noted" when notes were lost. None for a complete report. Throws std::bad_alloc when memory
// runs out, rather than leave lines out.
HL7XML_API std::vector<std::string> reportLines(const ReadReport& report);

// As the members of the same name, with report emptied and then filled. None throws; when memory
// runs out while the report is written, it may miss entries and says so (notesLost), and the
// record is read all the same.
HL7XML_API bool ParseHL7(const char* message, _HL7SamInfo& sample, int& continuationPointer,
                         ReadReport& report);
// The same of a message parsed once (hl7::Message), without cutting its text again: the record
// and the report hold what ParseHL7 of the message's text (encode()) gives, byte for byte.
HL7XML_API bool ParseHL7(const Message& message, _HL7SamInfo& sample, int& continuationPointer,
                         ReadReport& report);
HL7XML_API bool GetDSRQ03XML(const char* xmlMessage, _HL7SamInfo& sample, ReadReport& report);
HL7XML_API void GetORUR01XML(const char* xmlMessage, _HL7SamInfo& sample, ReadReport& report);

}  // namespace hl7

#endif  // HL7XML_HL7_READ_H_
