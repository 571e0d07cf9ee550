// The tool's use of the library's MLLP client: targets parsed as the tool reports them, the
// timeout option and the trace.
#ifndef HL7XML_CLI_MLLP_CLIENT_H_
#define HL7XML_CLI_MLLP_CLIENT_H_

#include <chrono>
#include <memory>
#include <ostream>
#include <string>

#include "hl7_link.h"

namespace hl7xml_cli {

// "HOST:PORT" split in two ("[::1]:2575" gives ::1); throws InputError when either part is
// missing or the port is not a number from 1 to 65535.
void SplitHostPort(const std::string& target, std::string& host, std::string& port);
// Throws InputError naming the text unless it is a port number from lowest to 65535.
void CheckPort(const std::string& port, int lowest);

// A client for HOST:PORT with the timeout for each step (seconds as the options give them);
// with trace, every message sent and received is written legibly to it. Throws InputError for a
// bad target.
std::unique_ptr<hl7::link::Client> PeerClient(const std::string& target, double timeoutSeconds,
                                              std::ostream* trace);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_MLLP_CLIENT_H_
