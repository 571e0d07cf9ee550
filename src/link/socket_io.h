// The few non-blocking socket calls the streams make, alike on POSIX and Winsock.
#ifndef HL7XML_LINK_SOCKET_IO_H_
#define HL7XML_LINK_SOCKET_IO_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace hl7::link {

// A connected socket: a SOCKET on Windows, a file descriptor elsewhere (as Socket::handle()).
using SocketHandle = std::intptr_t;
using Deadline = std::chrono::steady_clock::time_point;

enum class Readiness { kReady, kTimeout, kFailed };

// Switches the socket to non-blocking mode; false (with the system's reason) when it refuses.
bool SetNonBlocking(SocketHandle socket, std::string& error);

// Waits until the socket can be read (or written) or the deadline passes.
Readiness WaitFor(SocketHandle socket, bool forWriting, Deadline deadline, std::string& error);

// One send or receive that never blocks and never raises SIGPIPE. The count taken, 0 from
// ReceiveSome when the peer closed; -1 on failure, with wouldBlock set when the socket is not
// ready yet (and error holding the system's reason otherwise).
long long SendSome(SocketHandle socket, const char* data, std::size_t size, bool& wouldBlock,
                   std::string& error);
long long ReceiveSome(SocketHandle socket, char* data, std::size_t size, bool& wouldBlock,
                      std::string& error);

}  // namespace hl7::link

#endif  // HL7XML_LINK_SOCKET_IO_H_
