// Non-blocking socket calls: poll and send/recv with MSG_NOSIGNAL on POSIX, WSAPoll and
// send/recv on Winsock.
#include "link/socket_io.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#endif

namespace hl7::link {
namespace {

#if defined(_WIN32)
// Winsock lengths are int: 3,000,000,000 is cut to 2,147,483,647, where a plain cast would turn
// negative. The caller sees a short count and passes the rest again.
int CapToInt(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, INT_MAX)); }
int LastError() { return WSAGetLastError(); }
bool IsWouldBlock(int code) { return code == WSAEWOULDBLOCK; }
bool IsInterrupted(int code) { return code == WSAEINTR; }
std::string ErrorText(int code) {
  char text[256] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  // Reads up to the terminating zero; the buffer starts zeroed, so a failed lookup leaves the
  // message empty and the number is used.
  std::string message(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "socket error " + std::to_string(code) : message;
}
#else
int LastError() { return errno; }
bool IsWouldBlock(int code) { return code == EAGAIN || code == EWOULDBLOCK; }
bool IsInterrupted(int code) { return code == EINTR; }
std::string ErrorText(int code) { return std::strerror(code); }
#endif

}  // namespace

bool SetNonBlocking(SocketHandle socket, std::string& error) {
#if defined(_WIN32)
  u_long on = 1;
  if (ioctlsocket(static_cast<SOCKET>(socket), FIONBIO, &on) == 0) return true;
#else
  const int native = static_cast<int>(socket);
  const int flags = fcntl(native, F_GETFL, 0);
  // Adds the flag to those already set, so the descriptor's other modes survive.
  if (flags >= 0 && fcntl(native, F_SETFL, flags | O_NONBLOCK) == 0) return true;
#endif
  error = ErrorText(LastError());
  return false;
}

Readiness WaitFor(SocketHandle socket, bool forWriting, Deadline deadline, std::string& error) {
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A passed deadline is a timeout without polling, even if the socket is ready by then.
    // Rounding up means that a remainder of 0.3 ms still counts as 1 ms.
    if (left.count() <= 0) return Readiness::kTimeout;
    // INT_MAX milliseconds is about 24.8 days; for a longer wait the poll returns 0 and the loop
    // starts another.
    const int timeout = static_cast<int>(std::min<long long>(left.count(), INT_MAX));
#if defined(_WIN32)
    WSAPOLLFD entry{static_cast<SOCKET>(socket), static_cast<SHORT>(forWriting ? POLLOUT : POLLIN),
                    0};
    const int ready = WSAPoll(&entry, 1, timeout);
#else
    pollfd entry{static_cast<int>(socket), static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
    const int ready = poll(&entry, 1, timeout);
#endif
    if (ready > 0) return Readiness::kReady;  // an error or hang-up shows in the next call
    if (ready == 0) continue;                 // the deadline is checked again
    const int code = LastError();
    // After a signal the remaining time is worked out anew, so the deadline holds.
    if (IsInterrupted(code)) continue;
    error = ErrorText(code);
    return Readiness::kFailed;
  }
}

// Makes one successful call at most, so the count may be smaller than size and the caller must
// offer the rest again. Only an interrupted call is repeated here; waiting for room is left to
// WaitFor.
long long SendSome(SocketHandle socket, const char* data, std::size_t size, bool& wouldBlock,
                   std::string& error) {
  for (;;) {
#if defined(_WIN32)
    const int sent = send(static_cast<SOCKET>(socket), data, CapToInt(size), 0);
#else
    const ssize_t sent = send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
#endif
    if (sent >= 0) return sent;
    const int code = LastError();
    if (IsInterrupted(code)) continue;
    // wouldBlock is written only on failure, so it means something only after -1. When it is true,
    // error keeps its former text.
    wouldBlock = IsWouldBlock(code);
    if (!wouldBlock) error = ErrorText(code);
    return -1;
  }
}

// Mirrors SendSome for reading. With size 0 a result of 0 would not show that the peer closed, so
// callers need a buffer with room.
long long ReceiveSome(SocketHandle socket, char* data, std::size_t size, bool& wouldBlock,
                      std::string& error) {
  for (;;) {
#if defined(_WIN32)
    const int received = recv(static_cast<SOCKET>(socket), data, CapToInt(size), 0);
#else
    const ssize_t received = recv(static_cast<int>(socket), data, size, 0);
#endif
    if (received >= 0) return received;
    const int code = LastError();
    // An interrupted recv has taken no data, so repeating it loses nothing.
    if (IsInterrupted(code)) continue;
    wouldBlock = IsWouldBlock(code);
    if (!wouldBlock) error = ErrorText(code);
    return -1;
  }
}

}  // namespace hl7::link
