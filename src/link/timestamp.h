// The time stamps the stores and logs write.
#ifndef HL7XML_LINK_TIMESTAMP_H_
#define HL7XML_LINK_TIMESTAMP_H_

#include <string>

namespace hl7::link {

// The current UTC time as 2026-01-31T12:00:00.000Z.
std::string UtcTimestamp();

}  // namespace hl7::link

#endif  // HL7XML_LINK_TIMESTAMP_H_
