// Typed values taken out of JSON, with an InputError naming the key when the type is wrong.
#ifndef HL7XML_CLI_IO_JSON_VALUES_H_
#define HL7XML_CLI_IO_JSON_VALUES_H_

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "hl7_link.h"  // UtcTimestamp

namespace hl7xml_cli {

// JSON objects keep their keys in the order written.
using Json = nlohmann::ordered_json;

// A JSON integer that fits 32 bits; throws InputError("<key>: ...") otherwise.
std::int32_t IntegerValue(const Json& value, const std::string& key);
// A JSON string; throws InputError("<key>: expected a text") otherwise.
std::string TextValue(const Json& value, const std::string& key);

// One line of JSON; bytes that are not UTF-8 are written as U+FFFD, so dumping never fails.
// A WrittenJson value is written as it stands.
std::string JsonLine(const Json& value);
// The same appended to line.
void AppendJsonLine(const Json& value, std::string& line);
// Printable ASCII but the quote and the backslash: a byte that JSON writes as it stands. A table,
// as a listen log line asks it of every byte of a record.
inline constexpr std::array<bool, 256> kPlainJsonBytes = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c <= 0x7e; ++c) plain.at(c) = c != '"' && c != '\\';
  return plain;
}();
inline bool IsPlainJsonByte(char c) { return kPlainJsonBytes[static_cast<unsigned char>(c)]; }
// Appends the text as JsonLine writes a JSON string.
void AppendJsonText(std::string_view text, std::string& line);
// JSON text written already (by AppendJsonText and the like), carried in a tree that JsonLine
// writes: a value too large to build as JSON values only to write it.
Json WrittenJson(std::string_view text);
using hl7::link::UtcTimestamp;  // as the logs and the stores write it
// The text parsed as JSON; throws InputError naming what, with the parser's message.
Json ParseJson(const std::string& text, const std::string& what);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_IO_JSON_VALUES_H_
