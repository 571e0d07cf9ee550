// The library client's answers as the tool prints them: the answer's identity for the readers,
// and the frames set aside as ignored.
#ifndef HL7XML_CLI_ANSWER_MATCH_H_
#define HL7XML_CLI_ANSWER_MATCH_H_

#include <vector>

#include "hl7_link.h"
#include "json_values.h"
#include "message_read.h"

namespace hl7xml_cli {

// The answer as the tool's readers take it.
MessageIdentity IdentityOf(const hl7::link::ReceivedFrame& frame);
MessageIdentity IdentityOf(const hl7::link::Answer& answer);

// Each ignored frame as {"type", "messageControlId" (its MSA-2), "acknowledgmentCode"} or
// {"error"}, put on the line as "ignored" when there is any.
void AddIgnored(Json& line, const std::vector<hl7::link::IgnoredFrame>& ignored);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_ANSWER_MATCH_H_
