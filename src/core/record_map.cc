// The record field tables and bounded access to the fields they name.
#include "core/record_map.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "core/text.h"

namespace hl7xml {
namespace {

#define TEXT_FIELD(Record, member) \
  FieldRef { offsetof(Record, member), sizeof(Record::member), false }
#define INT_FIELD(Record, member) \
  FieldRef { offsetof(Record, member), sizeof(std::int32_t), true }
#define DATE_FIELD(Record, member) \
  FieldRef { offsetof(Record, member), sizeof(std::int32_t), true, true }

void Store(void* record, FieldRef field, const std::string& value) {
  char* bytes = static_cast<char*>(record) + field.offset;
  if (!field.isInteger) return StoreBoundedText(bytes, field.width, value);
  const std::int32_t number = field.isDate ? DateValue(value) : DecimalValue(value);
  std::memcpy(bytes, &number, sizeof number);
}

}  // namespace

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

const ItemField kItemFields[kItemFieldCount] = {
    {TEXT_FIELD(_HL7ItemInfo, ItemCode), 3, "CE.1", true},
    {TEXT_FIELD(_HL7ItemInfo, ItemName), 4, nullptr, false},
    {TEXT_FIELD(_HL7ItemInfo, AccessChecks), 13, nullptr, true},
    {TEXT_FIELD(_HL7ItemInfo, ResultValue), 5, nullptr, true},
    {TEXT_FIELD(_HL7ItemInfo, Units), 6, "CE.1", true},
    {TEXT_FIELD(_HL7ItemInfo, ReferenceRange), 7, nullptr, false},
};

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

void FieldValue::Read(const void* record, FieldRef field) {
  const char* bytes = static_cast<const char*>(record) + field.offset;
  if (!field.isInteger) {
    const void* nul = std::memchr(bytes, '\0', field.width);
    view_ = std::string_view(bytes, nul ? static_cast<const char*>(nul) - bytes : field.width);
    return;
  }
  std::int32_t value;
  std::memcpy(&value, bytes, sizeof value);
  const std::to_chars_result end = std::to_chars(digits_, digits_ + sizeof digits_, value);
  view_ = std::string_view(digits_, static_cast<std::size_t>(end.ptr - digits_));
}

std::string FieldText(const _HL7SamInfo& sample, FieldRef field) {
  return std::string(FieldValue(sample, field));
}
std::string FieldText(const _HL7ItemInfo& item, FieldRef field) {
  return std::string(FieldValue(item, field));
}

void StoreField(_HL7SamInfo& sample, FieldRef field, const std::string& value) {
  Store(&sample, field, value);
}
void StoreField(_HL7ItemInfo& item, FieldRef field, const std::string& value) {
  Store(&item, field, value);
}

SampleFieldSpan ResultFieldsOf(std::string_view segment) {
  // The table is grouped by segment: each group's bounds are found once.
  struct Group {
    std::string_view segment;
    SampleFieldSpan fields;
  };
  static const std::array<Group, 3> groups = [] {
    std::array<Group, 3> found = {Group{"PID", {}}, Group{"OBR", {}}, Group{"OBX", {}}};
    for (Group& group : found) {
      const auto inGroup = [&](const SampleField& field) { return group.segment == field.segment; };
      const SampleField* first =
          std::find_if(std::begin(kResultFields), std::end(kResultFields), inGroup);
      group.fields = {first, std::find_if_not(first, std::end(kResultFields), inGroup)};
    }
    return found;
  }();
  for (const Group& group : groups) {
    if (group.segment == segment) return group.fields;
  }
  return {std::end(kResultFields), std::end(kResultFields)};
}

const SampleField* FindResultField(std::string_view segment, int field) {
  for (const SampleField& candidate : kResultFields) {
    if (candidate.field == field && segment == candidate.segment) return &candidate;
  }
  return nullptr;
}

const ItemField* FindObxItemField(int obxField) {
  for (const ItemField& candidate : kItemFields) {
    if (candidate.obxField == obxField) return &candidate;
  }
  return nullptr;
}

_HL7ItemInfo* ItemSlot(_HL7SamInfo& sample, int index) {
  return index >= 0 && index < HL7XML_MAX_ITEMS ? &sample.Items[index] : nullptr;
}

_HL7ItemInfo* OpenItem(_HL7SamInfo& sample, int counter) {
  return counter > 0 ? ItemSlot(sample, counter - 1) : nullptr;
}

void CountItem(int& counter) {
  if (counter < INT_MAX) ++counter;
}

int StoredItemCount(int counter) {
  if (counter < 0) return 0;
  return counter > HL7XML_MAX_ITEMS ? HL7XML_MAX_ITEMS : counter;
}

int UsedItemCount(const _HL7SamInfo& sample) {
  if (sample.ItemCount < 0) return 0;
  return sample.ItemCount > HL7XML_MAX_ITEMS ? HL7XML_MAX_ITEMS : sample.ItemCount;
}

const _HL7ItemInfo& ItemAt(const _HL7SamInfo& sample, int index) {
  static const _HL7ItemInfo kEmptyItem{};
  if (index < 0 || index >= HL7XML_MAX_ITEMS) return kEmptyItem;
  return sample.Items[index];
}

}  // namespace hl7xml
