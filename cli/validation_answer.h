// How listen --validate says what is wrong with a message in its AE: MSA-3 and an ERR segment in
// the form of the message's own HL7 version, the error coded from HL7 table 0357.
#ifndef HL7XML_CLI_VALIDATION_ANSWER_H_
#define HL7XML_CLI_VALIDATION_ANSWER_H_

#include <string>

#include "hl7_validate.h"
#include "json_values.h"

namespace hl7xml_cli {

// The report for a log line: version, structure, errors, warnings, information and the findings
// with the keys of ValidationReport::toJson (texts that are not UTF-8 are kept as bytes, which
// the log line writes as U+FFFD).
Json ReportJson(const hl7::ValidationReport& report);

// The first error of the report; null when it has none.
const hl7::Finding* FirstError(const hl7::ValidationReport& report);

// The table 0357 code for a finding's rule in a version: 100 segment sequence, 101 required
// field missing, 102 data type (and length before v2.7), 103 table value not found, 104 value too
// long (v2.7 on), 207 application internal error for the rest.
int ErrorCode(const hl7::Finding& finding, const std::string& version);

// MSA-3 for the finding: "PATH: TEXT", at most 80 characters, escaped for |^~\&.
std::string ErrorText(const hl7::Finding& finding);

// The ERR segment (without its segment end) for the finding in that version: from v2.5 ERR-2 the
// location (segment, occurrence, field, repetition, component, subcomponent), ERR-3 the coded
// error and ERR-4 the severity E; before, ERR-1 segment^occurrence^field^coded error (v2.1: the
// code alone).
std::string ErrorSegment(const hl7::Finding& finding, const std::string& version);

// The framed ACK with the finding added: its ERR segment after MSA, and MSH-12 set to the version
// whose form the ERR segment has. The answer unchanged when it is not a message.
std::string WithErrorSegment(const std::string& framedAck, const hl7::Finding& finding,
                             const std::string& version);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_VALIDATION_ANSWER_H_
