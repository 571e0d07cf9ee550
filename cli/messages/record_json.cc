// JSON to _HL7SamInfo and back, by the library's table of the record's and the items' fields.
#include "messages/record_json.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "exit_codes.h"
#include "hl7_record.h"
#include "messages/escaping.h"

namespace hl7xml_cli {
namespace {

using json = Json;

using hl7::RecordField;

constexpr const char* kItemsKey = "Items";
// Not a key: it is the length of Items.
constexpr std::string_view kItemCountField = "ItemCount";

// The library's table of the record's fields, ItemCount left out.
const RecordField* FindSampleField(const std::string& name) {
  return name == kItemCountField ? nullptr : hl7::findSampleField(name);
}

template <typename Visit>
void ForEachSampleField(Visit visit) {
  for (const RecordField& field : hl7::sampleFields()) {
    if (field.name != kItemCountField) visit(field);
  }
}

// Stores one JSON value into the field at base + offset; where names the key in errors.
void StoreValue(const json& value, const RecordField& field, TextForm form, char* base,
                const std::string& where) {
  if (field.isInteger) {
    const std::int32_t stored = IntegerValue(value, where);
    std::memcpy(base + field.offset, &stored, sizeof stored);
    return;
  }
  const std::string given = TextValue(value, where);
  const std::string text = FieldText(given, form);
  if (text.size() > field.width - 1) {
    throw InputError(where + ": " + std::to_string(text.size()) + " characters" +
                     (text.size() != given.size() ? " once escaped" : "") + ", the field holds " +
                     std::to_string(field.width - 1));
  }
  std::memcpy(base + field.offset, text.c_str(), text.size() + 1);
}

// Most values hold no escape character: unescaping them would only copy them (a listen log line
// carries a whole record).
bool NeedsUnescaping(std::string_view text, TextForm form) {
  return form == TextForm::kEscaped && text.find('\\') != std::string_view::npos;
}

std::int32_t IntegerAt(const RecordField& field, const char* base) {
  std::int32_t number;
  std::memcpy(&number, base + field.offset, sizeof number);
  return number;
}

std::string_view TextAt(const RecordField& field, const char* base) {
  const char* text = base + field.offset;
  return std::string_view(text, strnlen(text, field.width));
}

json FieldValue(const RecordField& field, TextForm form, const char* base) {
  if (field.isInteger) return IntegerAt(field, base);
  std::string value(TextAt(field, base));
  if (NeedsUnescaping(value, form)) value = UnescapeHl7(value);
  return json(std::move(value));
}

// "Name": for each field of the table, written once: the record's keys are plain.
std::vector<std::string> MemberKeys(hl7::RecordFields fields) {
  std::vector<std::string> keys;
  for (const RecordField& field : fields) {
    std::string key;
    AppendJsonText(field.name, key);
    keys.push_back(key + ':');
  }
  return keys;
}

// key "text" for a text of plain bytes (most are, and need no unescaping either): checked as it
// is copied, and appended at once. False, with nothing appended, for any other.
bool AppendPlainField(const std::string& key, const RecordField& field, const char* base,
                      std::string& line) {
  std::array<char, 512> out;
  if (key.size() + field.width + 2 > out.size()) return false;
  std::memcpy(out.data(), key.data(), key.size());
  std::size_t length = key.size();
  out[length++] = '"';
  const char* const text = base + field.offset;
  for (std::size_t i = 0; i < field.width && text[i] != '\0'; ++i) {
    if (!IsPlainJsonByte(text[i])) return false;
    out[length++] = text[i];
  }
  out[length++] = '"';
  line.append(out.data(), length);
  return true;
}

// key value, as JsonLine writes the member FieldValue makes.
void AppendField(const std::string& key, const RecordField& field, TextForm form, const char* base,
                 std::string& line) {
  if (field.isInteger) {
    line += key;
    line += std::to_string(IntegerAt(field, base));
    return;
  }
  if (AppendPlainField(key, field, base, line)) return;
  line += key;
  const std::string_view text = TextAt(field, base);
  if (NeedsUnescaping(text, form)) {
    AppendJsonText(UnescapeHl7(std::string(text)), line);
  } else {
    AppendJsonText(text, line);
  }
}

int ItemsHeld(const _HL7SamInfo& sample) {
  return std::clamp<int>(sample.ItemCount, 0, HL7XML_MAX_ITEMS);
}

void ItemFromJson(const json& object, TextForm form, _HL7ItemInfo& item, const std::string& where) {
  if (!object.is_object()) throw InputError(where + ": expected an object");
  for (const auto& [key, value] : object.items()) {
    std::string at = where;
    at.append(".").append(key);
    const RecordField* field = hl7::findItemField(key);
    if (field == nullptr) throw InputError(at + ": unknown item key");
    StoreValue(value, *field, form, reinterpret_cast<char*>(&item), at);
  }
}

void ItemsFromJson(const json& items, TextForm form, _HL7SamInfo& sample) {
  if (!items.is_array()) throw InputError(std::string(kItemsKey) + ": expected an array");
  std::string tooMany;
  if (!hl7::fitsItems(items.size(), &tooMany)) throw InputError(tooMany);
  for (std::size_t i = 0; i < items.size(); ++i) {
    ItemFromJson(items[i], form, sample.Items[i],
                 std::string(kItemsKey) + "[" + std::to_string(i) + "]");
  }
  sample.ItemCount = static_cast<std::int32_t>(items.size());
}

}  // namespace

std::string JsonText(const std::string& fieldText, TextForm form) {
  return NeedsUnescaping(fieldText, form) ? UnescapeHl7(fieldText) : fieldText;
}

std::string FieldText(const std::string& jsonText, TextForm form) {
  return form == TextForm::kEscaped ? EscapeHl7(jsonText) : jsonText;
}

bool IsRecordKey(const std::string& key) {
  return key == kItemsKey || FindSampleField(key) != nullptr;
}

void RecordFromJson(const json& object, TextForm form, _HL7SamInfo& sample) {
  std::memset(&sample, 0, sizeof sample);
  for (const auto& [key, value] : object.items()) {
    if (key == kItemsKey) {
      ItemsFromJson(value, form, sample);
    } else if (const RecordField* field = FindSampleField(key)) {
      StoreValue(value, *field, form, reinterpret_cast<char*>(&sample), key);
    }
  }
}

void RecordToJson(const _HL7SamInfo& sample, TextForm form, json& object) {
  ForEachSampleField([&](const RecordField& field) {
    object[field.name] = FieldValue(field, form, reinterpret_cast<const char*>(&sample));
  });
  json items = json::array();
  const int count = ItemsHeld(sample);
  // Sized once: an object's keys are const, so growing it copies every value it holds.
  items.get_ref<json::array_t&>().reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    json item = json::object();
    const hl7::RecordFields fields = hl7::itemFields();
    item.get_ref<json::object_t&>().reserve(fields.size());
    for (const RecordField& field : fields) {
      item[field.name] = FieldValue(field, form, reinterpret_cast<const char*>(&sample.Items[i]));
    }
    items.push_back(std::move(item));
  }
  object[kItemsKey] = std::move(items);
}

void AppendRecordJson(const _HL7SamInfo& sample, TextForm form, std::string& line) {
  static const std::vector<std::string> sampleKeys = MemberKeys(hl7::sampleFields());
  static const std::vector<std::string> itemKeys = MemberKeys(hl7::itemFields());
  const hl7::RecordFields sampleFields = hl7::sampleFields(), itemFields = hl7::itemFields();
  // Room for a record of plain texts: the line then grows once, if at all.
  line.reserve(line.size() + sizeof sample + HL7XML_MAX_ITEMS * itemFields.size() * 24);
  for (std::size_t k = 0; k < sampleFields.size(); ++k) {
    const RecordField& field = sampleFields.first[k];
    if (field.name == kItemCountField) continue;
    AppendField(sampleKeys[k], field, form, reinterpret_cast<const char*>(&sample), line);
    line += ',';
  }
  AppendJsonText(kItemsKey, line);
  line += ":[";
  const int count = ItemsHeld(sample);
  for (int i = 0; i < count; ++i) {
    if (i > 0) line += ',';
    line += '{';
    for (std::size_t k = 0; k < itemFields.size(); ++k) {
      if (k > 0) line += ',';
      AppendField(itemKeys[k], itemFields.first[k], form,
                  reinterpret_cast<const char*>(&sample.Items[i]), line);
    }
    line += '}';
  }
  line += ']';
}

}  // namespace hl7xml_cli
