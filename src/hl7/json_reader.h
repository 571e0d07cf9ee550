// A small JSON reader for the files a user gives the library (validation profiles): the whole
// of JSON, bounded in size and depth, with the place of the first fault.
#ifndef HL7XML_HL7_JSON_READER_H_
#define HL7XML_HL7_JSON_READER_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hl7 {

struct JsonValue {
  enum Kind { null, boolean, number, string, array, object };
  Kind kind = null;
  bool flag = false;
  double numberValue = 0;
  std::string text;                                        // a string
  std::vector<JsonValue> items;                            // an array
  std::vector<std::pair<std::string, JsonValue>> members;  // an object, in the text's order

  const JsonValue* member(const std::string& name) const;
};

// The value of text (at most 1 MiB, nesting at most 32 deep); false with *error ("line 3: ':'
// expected") for anything else.
bool readJson(std::string_view text, JsonValue& value, std::string* error);

}  // namespace hl7

#endif  // HL7XML_HL7_JSON_READER_H_
