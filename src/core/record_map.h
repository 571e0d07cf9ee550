// Where each record field travels: the tables shared by every builder and reader of a sample.
#ifndef HL7XML_CORE_RECORD_MAP_H_
#define HL7XML_CORE_RECORD_MAP_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "HL7XML.h"
#include "hl7_record.h"

namespace hl7xml {

// One field of _HL7SamInfo or _HL7ItemInfo, located by offset and width so that a table can name
// fields of different widths.
struct FieldRef {
  std::size_t offset;
  std::size_t width;
  bool isInteger;         // an int32 written with "%d" and read by the decimal conversion
  bool isDate = false;    // an integer read as a date: a time after YYYYMMDD is dropped
  const char* name = "";  // the record's name for it: "PatientName"
};

// The text of a field (an integer in decimal), never read past the field's width.
std::string FieldText(const _HL7SamInfo& sample, FieldRef field);
std::string FieldText(const _HL7ItemInfo& item, FieldRef field);

// The same text without a copy: a view into the record for a text field, the decimal held
// inside for an integer. Valid while the record is and the value is not moved (it cannot be).
class FieldValue {
 public:
  FieldValue(const _HL7SamInfo& sample, FieldRef field) { Read(&sample, field); }
  FieldValue(const _HL7ItemInfo& item, FieldRef field) { Read(&item, field); }
  FieldValue(const FieldValue&) = delete;
  FieldValue& operator=(const FieldValue&) = delete;

  operator std::string_view() const { return view_; }

 private:
  void Read(const void* record, FieldRef field);

  char digits_[12];  // "-2147483648" and its NUL
  std::string_view view_;
};

// Stores a received value: text cut to width - 1 with its NUL, integers by the decimal conversion.
void StoreField(_HL7SamInfo& sample, FieldRef field, std::string_view value);
void StoreField(_HL7ItemInfo& item, FieldRef field, std::string_view value);
// Whether StoreField keeps value whole: any integer, a text of at most width - 1 characters.
inline bool FitsWhole(FieldRef field, std::string_view value) {
  return field.isInteger || value.size() < field.width;
}

// DSR^Q03 sample lines: DSP-1 n (1 to 17) carries kSampleLines[n - 1] in DSP-3.
constexpr int kSampleLineCount = hl7::kSampleLineCount;
constexpr int kItemCountLine = 17;  // written, never read back: ItemCount counts item lines
constexpr int kFirstItemLine = hl7::kFirstItemLine;  // line of Items[0]; Items[i] on 18 + i
// A DSP result line numbered up to this carries no item components: it stands among sample data.
constexpr int kLastSampleDataLine = 14;
extern const FieldRef kSampleLines[kSampleLineCount];

// An item field: its place among the six DSP-3 components and its OBX field of ORU^R01.
struct ItemField {
  FieldRef field;
  int obxField;
  const char* xmlComponent;  // the component element in XML ("CE.1"), or null for direct text
  bool nullIfEmpty;          // XML writes "null" for an empty value
};
constexpr int kItemFieldCount = hl7::kItemFieldCount;
extern const ItemField kItemFields[kItemFieldCount];  // in DSP-3 component order

// A record field carried by the PID, OBR or OBX segments of ORU^R01.
struct SampleField {
  const char* segment;  // "PID", "OBR", "OBX"
  int field;            // HL7 field number
  const char* xmlPath;  // component elements in XML ("CX.1", "XPN.1/FN.1"), or "" for text
  bool nullIfEmpty;     // XML writes "null" for an empty value
  FieldRef ref;
};
constexpr int kResultFieldCount = 16;
extern const SampleField kResultFields[kResultFieldCount];  // by segment, then field number

// The entries of kResultFields that one segment carries, in the table's order; none for a name
// other than "PID", "OBR" and "OBX".
struct SampleFieldSpan {
  const SampleField* first;
  const SampleField* last;
  const SampleField* begin() const { return first; }
  const SampleField* end() const { return last; }
};
SampleFieldSpan ResultFieldsOf(std::string_view segment);

// The record field that a PID, OBR or OBX field of ORU^R01 carries, or null.
const SampleField* FindResultField(std::string_view segment, int field);
// The item field that an OBX field carries, or null.
const ItemField* FindObxItemField(int obxField);

// Where a reader stores a received item: Items[index], or null outside 0..49.
_HL7ItemInfo* ItemSlot(_HL7SamInfo& sample, int index);
// The item that an item counter has opened, Items[counter - 1], or null: for any counter.
_HL7ItemInfo* OpenItem(_HL7SamInfo& sample, int counter);
// Advances an item counter by one, never past INT_MAX; only ItemCount and Items are capped.
void CountItem(int& counter);
// ItemCount for an item counter: 0 to 50.
int StoredItemCount(int counter);

// The number of items a builder sends: ItemCount clamped to 0..50.
int UsedItemCount(const _HL7SamInfo& sample);

// Items[index], or an empty item for an index outside 0..49.
const _HL7ItemInfo& ItemAt(const _HL7SamInfo& sample, int index);

}  // namespace hl7xml

#endif  // HL7XML_CORE_RECORD_MAP_H_
