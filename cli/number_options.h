// Checks of the number options: a value must be a finite number within the option's range, as
// CLI11's own range checks let nan through.
#ifndef HL7XML_CLI_NUMBER_OPTIONS_H_
#define HL7XML_CLI_NUMBER_OPTIONS_H_

#include <CLI/CLI.hpp>

namespace hl7xml_cli {

// Seconds from lowest (excluded when positive is set: more than 0) to highest.
CLI::Validator Seconds(double lowest, double highest, bool positive);

// The longest wait any option takes: a week.
constexpr double kLongestWaitSeconds = 7 * 24 * 3600;

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_NUMBER_OPTIONS_H_
