// Typed JSON values and the one way JSON is parsed and written.
#include "json_values.h"


#include "exit_codes.h"

namespace hl7xml_cli {

// Checks a value's type before reading it and turns the parser's exceptions into InputError, so
// bad input is reported with the key or source it came from.
std::int32_t IntegerValue(const Json& value, const std::string& key) {
  if (!value.is_number_integer()) throw InputError(key + ": expected an integer");
  // A value held as unsigned is compared as unsigned: 18446744073709551615 read as int64 would
  // become -1 and pass for a number that fits.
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

std::string JsonLine(const Json& value) {
  // Indent -1 keeps the value on one line; with the default error handler, bytes that are not
  // UTF-8 would make dump throw.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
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
