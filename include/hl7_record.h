// The fields of the sample records by name: where each lies in _HL7SamInfo or _HL7ItemInfo and
// how much it holds, the table the builders and readers use themselves. A host fills a record
// from its own data with it and refuses, rather than cuts, a value longer than its field.
#ifndef HL7XML_HL7_RECORD_H_
#define HL7XML_HL7_RECORD_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "HL7XML.h"  // HL7XML_API, the records

namespace hl7 {

struct RecordField {
  const char* name;    // as the record names it: "PatientName", "ResultValue"
  std::size_t offset;  // in _HL7SamInfo, or in _HL7ItemInfo for an item's field
  std::size_t width;   // bytes: a text holds width - 1 characters and its NUL
  bool isInteger;      // a signed 32-bit integer
};

// A run of table entries, for range-for.
struct RecordFields {
  const RecordField* first;
  const RecordField* last;
  const RecordField* begin() const { return first; }
  const RecordField* end() const { return last; }
  std::size_t size() const { return static_cast<std::size_t>(last - first); }
};

// The DSR^Q03 line map: DSP lines 1 to 17 carry the sample fields in the order of sampleFields()
// (line n: entry n - 1, line 17 the ItemCount), lines 18 on the items, one each, their fields
// as the components of DSP-3 in the order of itemFields().
constexpr int kSampleLineCount = 17;
constexpr int kFirstItemLine = 18;
constexpr int kItemFieldCount = 6;

// The 17 fields of _HL7SamInfo but Items, in the order of the DSP lines that carry them.
HL7XML_API RecordFields sampleFields();
// The 6 fields of _HL7ItemInfo, in the order of the components of an item line's DSP-3.
HL7XML_API RecordFields itemFields();
// The entry of that name, or null.
HL7XML_API const RecordField* findSampleField(std::string_view name);
HL7XML_API const RecordField* findItemField(std::string_view name);

// The characters a text field holds (width - 1); 0 for an integer.
inline std::size_t capacityOf(const RecordField& field) {
  return field.isInteger ? 0 : field.width - 1;
}

// Whether a text of length characters fits field whole. When it does not and error is given,
// *error says so, naming the field (an item's field as "Items[3].ResultValue" when item is 0 or
// more), the length given and what the field holds: "PatientName: 60 characters, the field holds
// 49". An integer field takes any integer: true.
HL7XML_API bool fitsField(const RecordField& field, std::size_t length, int item = -1,
                          std::string* error = nullptr);
// Whether count items fit a record (at most 50); when not and error is given: "Items: 51 items, a
// record holds 50".
HL7XML_API bool fitsItems(std::size_t count, std::string* error = nullptr);

}  // namespace hl7

#endif  // HL7XML_HL7_RECORD_H_
