// The sample record as JSON: the library's table of record fields, used both ways (JSON to record
// for the builders, record to JSON for the readers).
#ifndef HL7XML_CLI_MESSAGES_RECORD_JSON_H_
#define HL7XML_CLI_MESSAGES_RECORD_JSON_H_

#include <string>

#include "HL7XML.h"
#include "io/json_values.h"

namespace hl7xml_cli {

// How texts cross between JSON and the record.
enum class TextForm {
  kEscaped,  // JSON holds plain text; the record holds it with HL7 escape sequences
  kRaw,      // the same bytes on both sides
};

// True when the key names a field of _HL7SamInfo or "Items".
bool IsRecordKey(const std::string& key);

// Fills the record from the record keys of the object (other keys are the caller's). Throws
// InputError naming the key for a wrong JSON type, a text longer than its field (after
// escaping), an unknown item key or more than 50 items. ItemCount is the length of "Items".
void RecordFromJson(const Json& object, TextForm form, _HL7SamInfo& sample);

// Adds every record field and the first ItemCount items ("Items") to the object.
void RecordToJson(const _HL7SamInfo& sample, TextForm form, Json& object);
// The same members as JsonLine writes them ("Name":value,...,"Items":[...], no braces), appended
// to line without building them as JSON values.
void AppendRecordJson(const _HL7SamInfo& sample, TextForm form, std::string& line);

// A field's text as it goes into JSON: escape sequences decoded unless raw.
std::string JsonText(const std::string& fieldText, TextForm form);
// A JSON text as it goes into a field: escaped unless raw.
std::string FieldText(const std::string& jsonText, TextForm form);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_MESSAGES_RECORD_JSON_H_
