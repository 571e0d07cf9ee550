// Typed JSON values and the one way JSON is parsed and written.
#include "json_values.h"

#include <chrono>
#include <cstdio>
#include <ctime>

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

std::string JsonLine(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string UtcTimestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", std::gmtime(&seconds));
  char withMillis[40];
  std::snprintf(withMillis, sizeof withMillis, "%s.%03dZ", text, static_cast<int>(millis));
  return withMillis;
}

Json ParseJson(const std::string& text, const std::string& what) {
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& error) {
    throw InputError(what + ": not JSON (" + error.what() + ")");
  } catch (const Json::out_of_range& error) {  // a number too large for a double: 1e400
    throw InputError(what + ": a number out of range (" + error.what() + ")");
  }
}

}  // namespace hl7xml_cli
