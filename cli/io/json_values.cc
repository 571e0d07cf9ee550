// Typed JSON values and the one way JSON is parsed and written.
#include "io/json_values.h"

#include "exit_codes.h"

namespace hl7xml_cli {

std::int32_t IntegerValue(const Json& value, const std::string& key) {
  if (!value.is_number_integer()) throw InputError(key + ": expected an integer");
  if (value.is_number_unsigned()
          ? value.get<std::uint64_t>() > INT32_MAX
          : (value.get<std::int64_t>() < INT32_MIN || value.get<std::int64_t>() > INT32_MAX)) {
    throw InputError(key + ": the integer does not fit 32 bits");
  }
  return static_cast<std::int32_t>(value.get<std::int64_t>());
}

std::string TextValue(const Json& value, const std::string& key) {
  if (!value.is_string()) throw InputError(key + ": expected a text");
  return value.get<std::string>();
}

namespace {

// nlohmann's own dump of one value: one line, bytes that are not UTF-8 as U+FFFD.
std::string Dumped(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A text that JSON writes as it stands.
bool IsPlain(std::string_view text) {
  for (const char c : text) {
    if (!IsPlainJsonByte(c)) return false;
  }
  return true;
}

// The same bytes as Dumped, without its byte-by-byte UTF-8 check for the texts that need none:
// a listen log line carries a whole record.
void AppendValue(const Json& value, std::string& line) {
  switch (value.type()) {
    case Json::value_t::object: {
      line += '{';
      bool first = true;
      for (const auto& field : value.items()) {
        if (!first) line += ',';
        first = false;
        AppendJsonText(field.key(), line);
        line += ':';
        AppendValue(field.value(), line);
      }
      line += '}';
      break;
    }
    case Json::value_t::array: {
      line += '[';
      bool first = true;
      for (const Json& element : value) {
        if (!first) line += ',';
        first = false;
        AppendValue(element, line);
      }
      line += ']';
      break;
    }
    case Json::value_t::string:
      AppendJsonText(value.get_ref<const std::string&>(), line);
      break;
    case Json::value_t::number_integer:
      line += std::to_string(value.get<std::int64_t>());
      break;
    case Json::value_t::binary: {
      const Json::binary_t& written = value.get_binary();
      line.append(reinterpret_cast<const char*>(written.data()), written.size());
      break;
    }
    case Json::value_t::number_unsigned:
      line += std::to_string(value.get<std::uint64_t>());
      break;
    default:
      line += Dumped(value);
  }
}

}  // namespace

void AppendJsonText(std::string_view text, std::string& line) {
  if (!IsPlain(text)) {
    line += Dumped(Json(std::string(text)));
    return;
  }
  line += '"';
  line += text;
  line += '"';
}

Json WrittenJson(std::string_view text) {
  // From byte pointers, the vector copies the text in one block rather than char by char.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return Json::binary(Json::binary_t::container_type(bytes, bytes + text.size()));
}

void AppendJsonLine(const Json& value, std::string& line) { AppendValue(value, line); }

std::string JsonLine(const Json& value) {
  std::string line;
  line.reserve(4096);
  AppendValue(value, line);
  return line;
}

Json ParseJson(const std::string& text, const std::string& what) {
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& error) {
    throw InputError(what + ": not JSON (" + error.what() + ")");
  } catch (const Json::out_of_range& error) {
    // A number such as 1e400, which no double holds.
    throw InputError(what + ": a number out of range (" + error.what() + ")");
  }
}

}  // namespace hl7xml_cli
