// Number options read as the option's own parser reads them, then checked for nan, inf and range.
#include "number_options.h"

#include <cmath>
#include <sstream>

namespace hl7xml_cli {

CLI::Validator Seconds(double lowest, double highest, bool positive) {
  std::ostringstream range;
  range << (positive ? "more than " : "from ") << lowest << " to " << highest;
  return CLI::Validator(
      [=, text = range.str()](std::string& input) -> std::string {
        double value = 0;
        if (!CLI::detail::lexical_cast(input, value) || !std::isfinite(value) ||
            value < lowest || (positive && value <= lowest) || value > highest) {
          return input + ": not a number of seconds " + text;
        }
        return "";
      },
      "SECONDS");
}

}  // namespace hl7xml_cli
