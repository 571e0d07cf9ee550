// The record field tables and bounded access to the fields they name.
#include "core/record_map.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "core/text.h"

namespace hl7xml {
namespace {

// A FieldRef keeps a byte offset and a width but not the record's type, so it must be used only
// with the kind of record it was made from. The name is the member's own spelling, which
// findSampleField and findItemField match against.
#define TEXT_FIELD(Record, member) \
  FieldRef { offsetof(Record, member), sizeof(Record::member), false, false, #member }
#define INT_FIELD(Record, member) \
  FieldRef { offsetof(Record, member), sizeof(std::int32_t), true, false, #member }
// A date sets both flags: Store tests isInteger first and would otherwise take the field for text,
// and FieldValue::Read formats it as a plain integer.
#define DATE_FIELD(Record, member) \
  FieldRef { offsetof(Record, member), sizeof(std::int32_t), true, true, #member }

// A text lands without a copy; the conversions read a NUL-terminated copy.
void Store(void* record, FieldRef field, std::string_view value) {
  char* bytes = static_cast<char*>(record) + field.offset;
  if (!field.isInteger) return StoreBoundedText(bytes, field.width, value);
  const std::string text(value);
  const std::int32_t number = field.isDate ? DateValue(text) : DecimalValue(text);
  // Copying the bytes needs no int32 pointer into the record, so neither alignment nor aliasing
  // rules come into play.
  std::memcpy(bytes, &number, sizeof number);
}

// The three segments of kResultFields, in the table's order.
constexpr std::array<std::string_view, 3> kResultSegments = {"PID", "OBR", "OBX"};
// Field numbers below this are looked up in a table; the tables reach no further.
constexpr int kIndexedFields = 64;

// Asked of every field of a result: the names are compared byte by byte, with no call, from
// their last letter, in which they differ.
int ResultSegmentIndex(std::string_view segment) {
  // The length check also keeps the three subscripts below in range; a longer name such as "PIDX"
  // is refused here.
  if (segment.size() != 3) return -1;
  for (std::size_t i = 0; i < kResultSegments.size(); ++i) {
    const std::string_view name = kResultSegments[i];
    if (name[2] == segment[2] && name[1] == segment[1] && name[0] == segment[0]) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

// The order here is the order in which sampleFields lists the fields. Each row must name a member
// of _HL7SamInfo, because the offsets are applied to that record.
const FieldRef kSampleLines[kSampleLineCount] = {
    TEXT_FIELD(_HL7SamInfo, FillerOrderNo),
    TEXT_FIELD(_HL7SamInfo, PlacerOrderNo),
    TEXT_FIELD(_HL7SamInfo, SpecimenSource),
    TEXT_FIELD(_HL7SamInfo, PatientName),
    TEXT_FIELD(_HL7SamInfo, Sex),
    DATE_FIELD(_HL7SamInfo, BirthDate),
    INT_FIELD(_HL7SamInfo, CountyCode),
    TEXT_FIELD(_HL7SamInfo, PatientIdExternal),
    TEXT_FIELD(_HL7SamInfo, PatientIdInternal),
    TEXT_FIELD(_HL7SamInfo, AlternatePatientId),
    TEXT_FIELD(_HL7SamInfo, CallbackPhone),
    TEXT_FIELD(_HL7SamInfo, OrderingProvider),
    TEXT_FIELD(_HL7SamInfo, ResponsibleObserver),
    TEXT_FIELD(_HL7SamInfo, ClinicalInfo),
    TEXT_FIELD(_HL7SamInfo, ObservationTime),
    TEXT_FIELD(_HL7SamInfo, Priority),
    INT_FIELD(_HL7SamInfo, ItemCount),
};

// The number in each row is the key of FindObxItemField. It must lie from 0 to kIndexedFields - 1
// and be unique, since a second row with the same number would replace the first in that index.
const ItemField kItemFields[kItemFieldCount] = {
    {TEXT_FIELD(_HL7ItemInfo, ItemCode), 3, "CE.1", true},
    {TEXT_FIELD(_HL7ItemInfo, ItemName), 4, nullptr, false},
    {TEXT_FIELD(_HL7ItemInfo, AccessChecks), 13, nullptr, true},
    {TEXT_FIELD(_HL7ItemInfo, ResultValue), 5, nullptr, true},
    {TEXT_FIELD(_HL7ItemInfo, Units), 6, "CE.1", true},
    {TEXT_FIELD(_HL7ItemInfo, ReferenceRange), 7, nullptr, false},
};

// Rows of one segment must stay together: ResultFieldsOf takes the first unbroken run, so a row
// set apart would be left out of its span. Each segment must also be in kResultSegments and each
// number below kIndexedFields, or building the index of FindResultField throws.
const SampleField kResultFields[kResultFieldCount] = {
    {"PID", 2, "CX.1", true, TEXT_FIELD(_HL7SamInfo, PatientIdExternal)},
    {"PID", 3, "CX.1", true, TEXT_FIELD(_HL7SamInfo, PatientIdInternal)},
    {"PID", 4, "CX.1", true, TEXT_FIELD(_HL7SamInfo, AlternatePatientId)},
    {"PID", 5, "XPN.1/FN.1", true, TEXT_FIELD(_HL7SamInfo, PatientName)},
    {"PID", 7, "TS.1", true, DATE_FIELD(_HL7SamInfo, BirthDate)},
    {"PID", 8, "", true, TEXT_FIELD(_HL7SamInfo, Sex)},
    {"PID", 12, "", true, INT_FIELD(_HL7SamInfo, CountyCode)},
    {"OBR", 2, "EI.1", true, TEXT_FIELD(_HL7SamInfo, PlacerOrderNo)},
    {"OBR", 3, "EI.1", true, TEXT_FIELD(_HL7SamInfo, FillerOrderNo)},
    {"OBR", 5, "", false, TEXT_FIELD(_HL7SamInfo, Priority)},
    {"OBR", 7, "TS.1", true, TEXT_FIELD(_HL7SamInfo, ObservationTime)},
    {"OBR", 13, "", true, TEXT_FIELD(_HL7SamInfo, ClinicalInfo)},
    {"OBR", 15, "SPS.1/CE.1", true, TEXT_FIELD(_HL7SamInfo, SpecimenSource)},
    {"OBR", 16, "XCN.1", true, TEXT_FIELD(_HL7SamInfo, OrderingProvider)},
    {"OBR", 17, "XTN.1", true, TEXT_FIELD(_HL7SamInfo, CallbackPhone)},
    {"OBX", 16, "XCN.1", true, TEXT_FIELD(_HL7SamInfo, ResponsibleObserver)},
};

#undef TEXT_FIELD
#undef INT_FIELD
#undef DATE_FIELD

// An integer's view points into this object's own digits_, so it holds only while the object lives
// and until the next Read. A text's view is taken over the record's bytes, limited to the field's
// width.
void FieldValue::Read(const void* record, FieldRef field) {
  const char* bytes = static_cast<const char*>(record) + field.offset;
  if (!field.isInteger) {
    view_ = BoundedView(bytes, field.width);
    return;
  }
  std::int32_t value;
  std::memcpy(&value, bytes, sizeof value);
  const std::to_chars_result end = std::to_chars(digits_, digits_ + sizeof digits_, value);
  // to_chars writes no terminating NUL, so the length comes from where it stopped: -12 gives three
  // characters.
  view_ = std::string_view(digits_, static_cast<std::size_t>(end.ptr - digits_));
}

// The characters are copied into a string because the FieldValue they are viewed through is gone
// when the statement ends.
std::string FieldText(const _HL7SamInfo& sample, FieldRef field) {
  return std::string(FieldValue(sample, field));
}
std::string FieldText(const _HL7ItemInfo& item, FieldRef field) {
  return std::string(FieldValue(item, field));
}

void StoreField(_HL7SamInfo& sample, FieldRef field, std::string_view value) {
  Store(&sample, field, value);
}
void StoreField(_HL7ItemInfo& item, FieldRef field, std::string_view value) {
  Store(&item, field, value);
}

SampleFieldSpan ResultFieldsOf(std::string_view segment) {
  // The table is grouped by segment: each group's bounds are found once.
  static const std::array<SampleFieldSpan, kResultSegments.size()> groups = [] {
    std::array<SampleFieldSpan, kResultSegments.size()> found{};
    for (std::size_t i = 0; i < found.size(); ++i) {
      const auto inGroup = [&](const SampleField& field) {
        return kResultSegments[i] == field.segment;
      };
      // The end is searched from the group's first row, so each span is half-open. As the table
      // stands, PID takes rows 0 to 6, OBR 7 to 14 and OBX row 15.
      const SampleField* first =
          std::find_if(std::begin(kResultFields), std::end(kResultFields), inGroup);
      found[i] = {first, std::find_if_not(first, std::end(kResultFields), inGroup)};
    }
    return found;
  }();
  const int index = ResultSegmentIndex(segment);
  // An unknown segment gets an empty span, so a caller can loop over the result without testing
  // for it.
  if (index < 0) return {std::end(kResultFields), std::end(kResultFields)};
  return groups[index];
}

const SampleField* FindResultField(std::string_view segment, int field) {
  using ByNumber = std::array<const SampleField*, kIndexedFields>;
  static const std::array<ByNumber, kResultSegments.size()> index = [] {
    std::array<ByNumber, kResultSegments.size()> built{};
    for (const SampleField& carried : kResultFields) {
      // at() checks both subscripts: a segment that is not listed gives -1, which turns into a
      // huge index and throws instead of writing outside the array. Numbers without a row keep the
      // null they were initialized with.
      built.at(ResultSegmentIndex(carried.segment)).at(carried.field) = &carried;
    }
    return built;
  }();
  const int group = ResultSegmentIndex(segment);
  // The range is tested before subscripting, as the number may come from anywhere. PID 5 finds the
  // PatientName row, while PID 6 passes the test and finds null.
  if (group < 0 || field < 0 || field >= kIndexedFields) return nullptr;
  return index[group][field];
}

// Works as FindResultField does, with a single segment: 5 finds ResultValue, while 8, -1 and 64
// all give null.
const ItemField* FindObxItemField(int obxField) {
  static const std::array<const ItemField*, kIndexedFields> index = [] {
    std::array<const ItemField*, kIndexedFields> built{};
    for (const ItemField& carried : kItemFields) built.at(carried.obxField) = &carried;
    return built;
  }();
  return obxField >= 0 && obxField < kIndexedFields ? index[obxField] : nullptr;
}

_HL7ItemInfo* ItemSlot(_HL7SamInfo& sample, int index) {
  return index >= 0 && index < HL7XML_MAX_ITEMS ? &sample.Items[index] : nullptr;
}

// The counter is the number of items begun, so the open one is at counter - 1: 1 means Items[0],
// and 0 means none is open. Past HL7XML_MAX_ITEMS the answer is null, which callers must check
// before storing. Testing the sign first keeps the subtraction from overflowing.
_HL7ItemInfo* OpenItem(_HL7SamInfo& sample, int counter) {
  return counter > 0 ? ItemSlot(sample, counter - 1) : nullptr;
}

// The count stops at INT_MAX because signed overflow is undefined. It does run past
// HL7XML_MAX_ITEMS, so that OpenItem answers null for surplus items and the last slot is not
// overwritten.
void CountItem(int& counter) {
  if (counter < INT_MAX) ++counter;
}

int StoredItemCount(int counter) {
  if (counter < 0) return 0;
  return counter > HL7XML_MAX_ITEMS ? HL7XML_MAX_ITEMS : counter;
}

// ItemCount is a plain field that can hold any integer; once clamped to 0 up to HL7XML_MAX_ITEMS
// it can bound a loop over Items.
int UsedItemCount(const _HL7SamInfo& sample) { return StoredItemCount(sample.ItemCount); }

const _HL7ItemInfo& ItemAt(const _HL7SamInfo& sample, int index) {
  // One shared, zeroed item serves every index out of range, and being static it outlives the
  // call, so the returned reference stays valid.
  static const _HL7ItemInfo kEmptyItem{};
  if (index < 0 || index >= HL7XML_MAX_ITEMS) return kEmptyItem;
  return sample.Items[index];
}

}  // namespace hl7xml

// The public form of the tables above, made from them once.
namespace hl7 {
namespace {

// The pointer carries no size, so fields must hold at least N entries. isDate is not passed on: in
// the public form a date is just an integer field.
template <std::size_t N>
std::array<RecordField, N> PublicFields(const hl7xml::FieldRef* fields) {
  std::array<RecordField, N> made{};
  for (std::size_t i = 0; i < N; ++i) {
    made[i] = {fields[i].name, fields[i].offset, fields[i].width, fields[i].isInteger};
  }
  return made;
}

const std::array<RecordField, hl7xml::kSampleLineCount>& SampleTable() {
  // Built at the first call and not again, so the pointers that sampleFields and findSampleField
  // hand out stay the same from call to call.
  static const auto table = PublicFields<hl7xml::kSampleLineCount>(hl7xml::kSampleLines);
  return table;
}

const std::array<RecordField, hl7xml::kItemFieldCount>& ItemTable() {
  static const auto table = [] {
    // The refs sit inside larger ItemField rows, so they are first gathered into an array of their
    // own, as PublicFields steps through consecutive FieldRefs.
    hl7xml::FieldRef fields[hl7xml::kItemFieldCount];
    for (int i = 0; i < hl7xml::kItemFieldCount; ++i) fields[i] = hl7xml::kItemFields[i].field;
    return PublicFields<hl7xml::kItemFieldCount>(fields);
  }();
  return table;
}

// A linear search for the exact name, case included. The result points into the table, which must
// therefore be one of the static ones and not a temporary.
template <typename Table>
const RecordField* FindIn(const Table& table, std::string_view name) {
  for (const RecordField& field : table) {
    if (name == field.name) return &field;
  }
  return nullptr;
}

}  // namespace

RecordFields sampleFields() {
  return {SampleTable().data(), SampleTable().data() + SampleTable().size()};
}

RecordFields itemFields() { return {ItemTable().data(), ItemTable().data() + ItemTable().size()}; }

const RecordField* findSampleField(std::string_view name) { return FindIn(SampleTable(), name); }

const RecordField* findItemField(std::string_view name) { return FindIn(ItemTable(), name); }

bool fitsField(const RecordField& field, std::size_t length, int item, std::string* error) {
  // A text must be shorter than the field's width, which leaves one byte over: with a width of 21,
  // 20 characters fit and 21 do not. Integer fields pass whatever the length. On success error is
  // left as it was.
  if (field.isInteger || length < field.width) return true;
  if (error != nullptr) {
    // Building the message may allocate and throw, which must not replace the answer. A negative
    // item leaves out the prefix; item 2 starts the text with "Items[2]." before the field's name.
    try {
      *error = (item >= 0 ? "Items[" + std::to_string(item) + "]." : std::string()) + field.name +
               ": " + std::to_string(length) + " characters, the field holds " +
               std::to_string(capacityOf(field));
    } catch (...) {
      error->clear();  // out of memory: the answer stands without its text
    }
  }
  return false;
}

bool fitsItems(std::size_t count, std::string* error) {
  // Exactly HL7XML_MAX_ITEMS items still fit, as no slot is held back; error is written only on
  // refusal.
  if (count <= HL7XML_MAX_ITEMS) return true;
  if (error != nullptr) {
    try {
      *error = "Items: " + std::to_string(count) + " items, a record holds " +
               std::to_string(HL7XML_MAX_ITEMS);
    } catch (...) {
      error->clear();
    }
  }
  return false;
}

}  // namespace hl7
