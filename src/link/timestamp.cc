// UTC time stamps with milliseconds.
#include <chrono>
#include <cstdio>
#include <ctime>

#include "hl7_link.h"

namespace hl7::link {

// Takes one reading of the system clock and formats it as UTC, so that the seconds and the
// milliseconds belong to the same instant.
std::string UtcTimestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The remainder is the part below a second: 1700000000042 gives 42, printed as 042.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", std::gmtime(&seconds));
  char withMillis[40];
  std::snprintf(withMillis, sizeof withMillis, "%s.%03dZ", text, static_cast<int>(millis));
  return withMillis;
}

}  // namespace hl7::link
