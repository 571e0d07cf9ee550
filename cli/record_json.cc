// JSON to _HL7SamInfo and back, by one table of fields each for the record and its items.
#include "record_json.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "escaping.h"
#include "exit_codes.h"

namespace hl7xml_cli {
namespace {

using json = Json;

// Copies values between JSON objects and the fixed-width record structs by walking tables of name,
// offset and width, so no field is handled by code of its own. RecordFromJson clears the record,
// looks each key up and hands the value to StoreValue; RecordToJson walks the same tables in their
// order and reads through FieldValue. The TextForm passed down both ways decides whether text is
// escaped in the record. Input that doesn't fit is reported as InputError carrying the key's path,
// such as Items[2].Units.
struct RecordField {
  const char* name;
  std::size_t offset;
  std::size_t width;
  bool isInteger;
};

// The member's own name becomes the JSON key, so renaming a struct member renames the key users
// write. The width is the whole char array, terminator included.
#define HL7XML_TEXT(record, field) \
  { #field, offsetof(record, field), sizeof(record::field), false }
#define HL7XML_INT(record, field) \
  { #field, offsetof(record, field), sizeof(record::field), true }

// ItemCount is not here: it is the length of Items.
const RecordField kSampleFields[] = {
    HL7XML_TEXT(_HL7SamInfo, FillerOrderNo),
    HL7XML_TEXT(_HL7SamInfo, PlacerOrderNo),
    HL7XML_TEXT(_HL7SamInfo, SpecimenSource),
    HL7XML_TEXT(_HL7SamInfo, PatientName),
    HL7XML_TEXT(_HL7SamInfo, Sex),
    HL7XML_INT(_HL7SamInfo, BirthDate),
    HL7XML_INT(_HL7SamInfo, CountyCode),
    HL7XML_TEXT(_HL7SamInfo, PatientIdExternal),
    HL7XML_TEXT(_HL7SamInfo, PatientIdInternal),
    HL7XML_TEXT(_HL7SamInfo, AlternatePatientId),
    HL7XML_TEXT(_HL7SamInfo, CallbackPhone),
    HL7XML_TEXT(_HL7SamInfo, OrderingProvider),
    HL7XML_TEXT(_HL7SamInfo, ResponsibleObserver),
    HL7XML_TEXT(_HL7SamInfo, ClinicalInfo),
    HL7XML_TEXT(_HL7SamInfo, ObservationTime),
    HL7XML_TEXT(_HL7SamInfo, Priority),
};

const RecordField kItemFields[] = {
    HL7XML_TEXT(_HL7ItemInfo, ItemCode),     HL7XML_TEXT(_HL7ItemInfo, ItemName),
    HL7XML_TEXT(_HL7ItemInfo, AccessChecks), HL7XML_TEXT(_HL7ItemInfo, ResultValue),
    HL7XML_TEXT(_HL7ItemInfo, Units),        HL7XML_TEXT(_HL7ItemInfo, ReferenceRange),
};

#undef HL7XML_TEXT
#undef HL7XML_INT

constexpr const char* kItemsKey = "Items";

// Returns a pointer into the static table, valid for the whole run, or nullptr for an unknown
// name. The match is exact, case included.
template <std::size_t N>
const RecordField* FindField(const RecordField (&fields)[N], const std::string& name) {
  const auto found = std::find_if(std::begin(fields), std::end(fields),
                                  [&](const RecordField& f) { return name == f.name; });
  return found == std::end(fields) ? nullptr : found;
}

// Stores one JSON value into the field at base + offset; where names the key in errors.
void StoreValue(const json& value, const RecordField& field, TextForm form, char* base,
                const std::string& where) {
  if (field.isInteger) {
    // Four bytes are copied whatever the table's width says, so a field listed with HL7XML_INT
    // must be a 32-bit integer.
    const std::int32_t stored = IntegerValue(value, where);
    std::memcpy(base + field.offset, &stored, sizeof stored);
    return;
  }
  const std::string given = TextValue(value, where);
  const std::string text = FieldText(given, form);
  // One byte of the width is kept for the terminator: a 21-byte field takes 20 bytes of text. The
  // check runs on the escaped form, since escaping can lengthen text that fitted as given. Text
  // that is too long is refused, not cut.
  if (text.size() > field.width - 1) {
    throw InputError(where + ": " + std::to_string(text.size()) + " characters" +
                     (text.size() != given.size() ? " once escaped" : "") + ", the field holds " +
                     std::to_string(field.width - 1));
  }
  // The extra byte copies the terminating NUL.
  std::memcpy(base + field.offset, text.c_str(), text.size() + 1);
}

json FieldValue(const RecordField& field, TextForm form, const char* base) {
  if (field.isInteger) {
    std::int32_t number;
    std::memcpy(&number, base + field.offset, sizeof number);
    return number;
  }
  // Bounded by the width, so a field filled to its last byte without a terminator isn't read past
  // its end.
  const char* text = base + field.offset;
  return JsonText(std::string(text, strnlen(text, field.width)), form);
}

// Only the keys present are written, so the item must be zeroed beforehand; RecordFromJson's
// memset does that for all items.
void ItemFromJson(const json& object, TextForm form, _HL7ItemInfo& item, const std::string& where) {
  if (!object.is_object()) throw InputError(where + ": expected an object");
  for (const auto& [key, value] : object.items()) {
    const RecordField* field = FindField(kItemFields, key);
    // A misspelt key stops the conversion here, whereas RecordFromJson passes over a top-level key
    // it doesn't know.
    if (field == nullptr) throw InputError(where + "." + key + ": unknown item key");
    StoreValue(value, *field, form, reinterpret_cast<char*>(&item), where + "." + key);
  }
}

void ItemsFromJson(const json& items, TextForm form, _HL7SamInfo& sample) {
  if (!items.is_array()) throw InputError(std::string(kItemsKey) + ": expected an array");
  // Must come before the loop: Items is a fixed array inside the record, and a longer list would
  // be written past it.
  if (items.size() > HL7XML_MAX_ITEMS) {
    throw InputError(std::string(kItemsKey) + ": " + std::to_string(items.size()) +
                     " items, a record holds " + std::to_string(HL7XML_MAX_ITEMS));
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    ItemFromJson(items[i], form, sample.Items[i],
                 std::string(kItemsKey) + "[" + std::to_string(i) + "]");
  }
  // Set once every item has been stored; an exception above leaves the count at zero.
  sample.ItemCount = static_cast<std::int32_t>(items.size());
}

}  // namespace

std::string JsonText(const std::string& fieldText, TextForm form) {
  return form == TextForm::kEscaped ? UnescapeHl7(fieldText) : fieldText;
}

std::string FieldText(const std::string& jsonText, TextForm form) {
  return form == TextForm::kEscaped ? EscapeHl7(jsonText) : jsonText;
}

bool IsRecordTextWidth(std::size_t length) {
  // Compares with the longest text a field can hold, not its size: a 21-byte text field matches
  // length 20. Integer fields never match.
  auto holds = [&](const RecordField& field) { return !field.isInteger && field.width - 1 == length; };
  return std::any_of(std::begin(kSampleFields), std::end(kSampleFields), holds) ||
         std::any_of(std::begin(kItemFields), std::end(kItemFields), holds);
}

// Tells which top-level keys RecordFromJson acts on, as that function skips others without an
// error.
bool IsRecordKey(const std::string& key) {
  return key == kItemsKey || FindField(kSampleFields, key) != nullptr;
}

void RecordFromJson(const json& object, TextForm form, _HL7SamInfo& sample) {
  // Keys absent from the JSON then read back as empty text or 0, and ItemCount is 0 when there is
  // no Items key. Whatever the caller had in the record is lost.
  std::memset(&sample, 0, sizeof sample);
  for (const auto& [key, value] : object.items()) {
    if (key == kItemsKey) {
      ItemsFromJson(value, form, sample);
    } else if (const RecordField* field = FindField(kSampleFields, key)) {
      StoreValue(value, *field, form, reinterpret_cast<char*>(&sample), key);
    }
  }
}

// Adds to the object given: keys already there stay, except that those of the record are
// overwritten.
void RecordToJson(const _HL7SamInfo& sample, TextForm form, json& object) {
  for (const RecordField& field : kSampleFields) {
    object[field.name] = FieldValue(field, form, reinterpret_cast<const char*>(&sample));
  }
  json items = json::array();
  // Keeps the loop inside the Items array whatever the record claims: a count of -1 gives no
  // items, one above the maximum gives the maximum.
  const int count = std::clamp<int>(sample.ItemCount, 0, HL7XML_MAX_ITEMS);
  // Sized once: an object's keys are const, so growing it copies every value it holds.
  items.get_ref<json::array_t&>().reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    json item = json::object();
    item.get_ref<json::object_t&>().reserve(std::size(kItemFields));
    for (const RecordField& field : kItemFields) {
      item[field.name] = FieldValue(field, form, reinterpret_cast<const char*>(&sample.Items[i]));
    }
    items.push_back(std::move(item));
  }
  object[kItemsKey] = std::move(items);
}

}  // namespace hl7xml_cli
