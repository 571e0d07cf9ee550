// The routing fields of an ER7 MSH (MSH-3 to MSH-6, MSH-10) set in a built message, and the
// message control ids generated when the caller gives none.
#ifndef HL7XML_CAPI_MSH_HEADER_H_
#define HL7XML_CAPI_MSH_HEADER_H_

#include <string>

#include "hl7xml_c.h"

namespace hl7xml {

// A new control id of at most 20 characters: the time, the process id and a counter that never
// repeats within the process, each in base 36. Thread-safe.
std::string NewControlId();

// The message with the header's non-null texts in MSH-3 to MSH-6 and its control id, or a new
// one, in MSH-10. The message's first segment must be its MSH, as every ER7 builder makes it;
// a message without one is returned as it is. May throw std::bad_alloc.
std::string WithHeader(std::string message, const hl7xml_header& header);

}  // namespace hl7xml

#endif  // HL7XML_CAPI_MSH_HEADER_H_
