// TCP sockets on POSIX and Winsock: non-blocking descriptors, every wait a poll with the time
// left to the deadline.
#include "hl7_link.h"
#include "hl7_link_security.h"

#ifdef _WIN32
// winsock2.h before windows.h, which would otherwise bring the old winsock.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on
#else
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <algorithm>
#include <memory>

namespace hl7::link {
namespace {

#ifdef _WIN32
using Native = SOCKET;
constexpr int kSendFlags = 0;

// Winsock is started once for the process and left running: hosts may use it too.
bool StartSockets(std::string* error) {
  // The static's initialiser runs once even when several threads arrive together, and its result
  // is kept, so a failed start is reported again by later calls instead of being retried.
  // WSAStartup returns its error code directly, not through WSAGetLastError.
  static const int started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0 && error != nullptr) *error = "Winsock: error " + std::to_string(started);
  return started == 0;
}

int LastError() { return WSAGetLastError(); }
// A non-blocking connect in progress reports WSAEWOULDBLOCK on Winsock and EINPROGRESS on POSIX,
// so connect can use one test on both.
bool WouldBlock(int code) { return code == WSAEWOULDBLOCK || code == WSAEINPROGRESS; }
bool Interrupted(int code) { return code == WSAEINTR; }

std::string ErrorText(int code) {
  char text[256] = "";
  // IGNORE_INSERTS leaves placeholders such as %1 as they are, since no arguments are passed to
  // fill them. On failure the length is 0, the message stays empty and the number is returned
  // instead.
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  std::string message(text, length);
  // System messages end in a full stop and a line break: "Refused.\r\n" loses \n, \r and the stop
  // in turn and becomes "Refused", which fits inside a longer line.
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(code) : message;
}

int Poll(pollfd* fd, int timeoutMs) { return WSAPoll(fd, 1, timeoutMs); }
void CloseNative(Native s) { closesocket(s); }
bool MakeNonBlocking(Native s) {
  u_long on = 1;
  return ioctlsocket(s, FIONBIO, &on) == 0;
}
#else
using Native = int;
constexpr int kSendFlags = MSG_NOSIGNAL;  // a closed peer is an error, not a signal

bool StartSockets(std::string*) { return true; }
int LastError() { return errno; }
bool WouldBlock(int code) { return code == EAGAIN || code == EWOULDBLOCK || code == EINPROGRESS; }
bool Interrupted(int code) { return code == EINTR; }
std::string ErrorText(int code) { return std::strerror(code); }
int Poll(pollfd* fd, int timeoutMs) { return ::poll(fd, 1, timeoutMs); }
void CloseNative(Native s) { ::close(s); }
bool MakeNonBlocking(Native s) {
  const int flags = fcntl(s, F_GETFL, 0);
  // The flags already set are kept and O_NONBLOCK is added to them; writing O_NONBLOCK alone would
  // clear the others.
  return flags >= 0 && fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}
#endif

Native NativeOf(std::intptr_t handle) { return static_cast<Native>(handle); }

// Returns false so that a caller can store the text and leave in one statement; a null error drops
// the text.
bool Fail(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
  return false;
}

int MillisecondsLeft(Clock::time_point deadline) {
  // Rounding up turns 0.4 ms into 1, not 0, so a poll just before the deadline sleeps instead of
  // spinning. A passed deadline gives 0, since a negative timeout would make poll wait without
  // end, and the cap of one day (86,400,000 ms) fits an int.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 24LL * 3600 * 1000));
}

// Waits until the socket is ready for events or the deadline passes: 1 ready, 0 timed out, -1
// failed (the code in *code).
int WaitFor(Native s, short events, Clock::time_point deadline, int* code) {
  for (;;) {
    pollfd fd{};
    fd.fd = s;
    fd.events = events;
    // With the deadline already passed this still polls once with timeout 0, so a socket that is
    // ready is reported as ready.
    const int ready = Poll(&fd, MillisecondsLeft(deadline));
    // An error or hang-up counts as ready too; the send, recv or ConnectResult that follows brings
    // out the actual code.
    if (ready > 0) return 1;
    if (ready == 0) {
      // Poll can also return 0 because MillisecondsLeft capped a longer wait at one day, so only
      // the clock decides that time is up.
      if (Clock::now() >= deadline) return 0;
      continue;  // woke a little early
    }
    // A signal only interrupts the wait: the loop goes round and works out the remaining time
    // afresh, so repeated signals can't extend the deadline.
    if (!Interrupted(LastError())) {
      *code = LastError();
      return -1;
    }
  }
}

// Waits for a non-blocking connect to end: 1 ended (its result by ConnectResult), 0 timed out,
// -1 failed. Windows reports a refused connect to select's exception set, which WSAPoll of some
// versions never signals.
int WaitForConnect(Native s, Clock::time_point deadline, int* code) {
#ifdef _WIN32
  for (;;) {
    // Both sets and the timeout are built anew on each pass, because select overwrites the sets
    // with its result.
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    const int left = MillisecondsLeft(deadline);
    // Split into seconds and microseconds: 2500 ms becomes 2 s and 500,000 us.
    timeval wait{left / 1000, (left % 1000) * 1000};
    const int ready = select(0, nullptr, &writable, &failed, &wait);
    if (ready > 0) return 1;
    if (ready == 0) {
      if (Clock::now() >= deadline) return 0;
      continue;
    }
    *code = LastError();
    return -1;
  }
#else
  // POSIX marks the socket ready when the connect ends either way, so 1 doesn't mean connected;
  // ConnectResult has to be asked.
  return WaitFor(s, POLLOUT, deadline, code);
#endif
}

// The socket's own error after a non-blocking connect completed.
int ConnectResult(Native s) {
  int code = 0;
  socklen_t size = sizeof code;
  // SO_ERROR is 0 when the connect succeeded. Reading it also clears it, so it is read once per
  // attempt. If the query itself fails, its own error is taken as the result.
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &size) != 0) {
    return LastError();
  }
  return code;
}

void SetNoDelay(Native s) {
  // One message, one answer: the frame's last bytes go out at once, not after Nagle's wait.
  int on = 1;
  // The result is ignored: without the option data still arrives, only possibly later.
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

}  // namespace

Socket::Socket() = default;

// Takes ownership of the handle: the destructor shuts it down and closes it.
Socket::Socket(std::intptr_t handle) : handle_(handle) {}

Socket::~Socket() { close(); }

Socket::Socket(Socket&& other) noexcept : handle_(other.handle_), tls_(std::move(other.tls_)) {
  // The source gives up the handle, or both destructors would close the same descriptor, which may
  // by then belong to another connection.
  other.handle_ = kClosed;
}

Socket& Socket::operator=(Socket&& other) noexcept {
  // Without this test, assigning a socket to itself would close its own connection.
  if (this != &other) {
    close();
    handle_ = other.handle_;
    tls_ = std::move(other.tls_);
    other.handle_ = kClosed;
  }
  return *this;
}

void Socket::close() {
  if (tls_ != nullptr) {
    // TLS ends first, while the descriptor it was opened on still exists.
    tls_->shutdown();
    tls_.reset();
  }
  if (!isOpen()) return;
#ifdef _WIN32
  shutdown(NativeOf(handle_), SD_BOTH);
#else
  shutdown(NativeOf(handle_), SHUT_RDWR);
#endif
  CloseNative(NativeOf(handle_));
  // Marks the object closed, so a second close, such as the destructor's, doesn't touch a
  // descriptor number the system may have reused.
  handle_ = kClosed;
}

// Tries the resolved addresses in order and keeps the first that connects. An address that fails
// is closed and the next one tried; the last failure's text is the one reported. An earlier
// connection is closed first, whatever the outcome.
bool Socket::connect(const std::string& host, int port, std::chrono::milliseconds timeout,
                     std::string* error) {
  close();
  if (!StartSockets(error)) return false;
  // One deadline covers the whole call: time spent resolving the name or on one address is no
  // longer there for the next.
  const Clock::time_point deadline = Clock::now() + timeout;
  const std::string target = Endpoint{host, port}.toString();
  addrinfo hints{};
  // Both IPv4 and IPv6 addresses are wanted; the fields not set here must stay zero for
  // getaddrinfo.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const int resolved = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  // getaddrinfo returns its own code: on Windows a Winsock error that ErrorText can look up, on
  // POSIX an EAI value that only gai_strerror understands, not strerror.
  if (resolved != 0) {
#ifdef _WIN32
    return Fail(error, host + ": " + ErrorText(resolved));
#else
    return Fail(error, host + ": " + gai_strerror(resolved));
#endif
  }
  // Released on every way out, std::bad_alloc from a failure's text too.
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, &freeaddrinfo);
  // Reported only if the loop has no address to try; each failed attempt replaces it.
  std::string failure = target + ": no address";
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    const Native s = ::socket(address->ai_family, address->ai_socktype, address->ai_protocol);
    if (s == static_cast<Native>(kClosed) || !MakeNonBlocking(s)) {
      // The code is saved before CloseNative, which may overwrite the system's last error.
      const int code = LastError();
      if (s != static_cast<Native>(kClosed)) CloseNative(s);
      failure = target + ": " + ErrorText(code);
      continue;
    }
    int code = 0;
    if (::connect(s, address->ai_addr, static_cast<socklen_t>(address->ai_addrlen)) != 0) {
      code = LastError();
      if (WouldBlock(code)) {
        const int ready = WaitForConnect(s, deadline, &code);
        // Folds three outcomes into one code: an ended connect gives its SO_ERROR, a timeout gives
        // -1, which no system error uses here, and a failed wait keeps the code it stored. A
        // refused connect thus ends as ECONNREFUSED and the loop moves on.
        code = ready > 0 ? ConnectResult(s) : ready == 0 ? -1 : code;
      }
    }
    if (code == 0) {
      SetNoDelay(s);
      // The handle is stored only on success, so a failed connect leaves the object closed.
      handle_ = static_cast<std::intptr_t>(s);
      return true;
    }
    CloseNative(s);
    // A timeout ends the loop instead of trying the next address, since the shared deadline has
    // passed.
    if (code == -1) {
      return Fail(error, "connecting timed out after " + std::to_string(timeout.count()) + " ms");
    }
    failure = target + ": " + ErrorText(code);
  }
  return Fail(error, failure);
}

bool Socket::startTls(std::shared_ptr<const TlsContext> context, const std::string& host,
                      Clock::time_point deadline, std::string* error) {
  if (!isOpen()) return Fail(error, "TLS: not connected");
  std::string failure;
  // The stream works on the handle but this object still closes it. The reason goes to a local
  // string because error may be null.
  tls_ = TlsStream::open(std::move(context), handle_, host, deadline, &failure);
  if (tls_ != nullptr) return true;
  // A failed handshake closes the connection, so later sends can't go out as plain text on it;
  // they fail as not connected.
  close();
  return Fail(error, failure);
}

std::string Socket::peerSubject() const { return tls_ != nullptr ? tls_->peerSubject() : ""; }

// Sends all the bytes or fails. After a failure some of them may already have gone out, and how
// many is not reported, so the message can't simply be resumed.
bool Socket::sendAll(std::string_view bytes, Clock::time_point deadline, std::string* error,
                     bool* timedOut) {
  if (timedOut != nullptr) *timedOut = false;
  if (!isOpen()) return Fail(error, "sending: not connected");
  if (tls_ != nullptr) {
    const IoResult result = tls_->writeAll(bytes, deadline);
    if (result.status == IoStatus::kOk) return true;
    if (timedOut != nullptr) *timedOut = result.status == IoStatus::kTimeout;
    return Fail(error, result.status == IoStatus::kTimeout ? "sending timed out" : tls_->error());
  }
  const Native s = NativeOf(handle_);
  // Sending is tried first and the wait comes only when the system's buffer is full. An empty view
  // succeeds at once.
  while (!bytes.empty()) {
    // Winsock takes an int length, so one call offers at most 1,073,741,824 bytes; the loop sends
    // the rest.
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
#ifdef _WIN32
    const long sent = ::send(s, bytes.data(), chunk, kSendFlags);
#else
    const long sent = ::send(s, bytes.data(), static_cast<std::size_t>(chunk), kSendFlags);
#endif
    if (sent > 0) {
      // A send may take only part: of 1000 bytes with 600 taken, the next pass offers the
      // remaining 400.
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    int code = LastError();
    if (Interrupted(code)) continue;
    if (!WouldBlock(code)) return Fail(error, "sending: " + ErrorText(code));
    const int ready = WaitFor(s, POLLOUT, deadline, &code);
    if (ready == 0) {
      if (timedOut != nullptr) *timedOut = true;
      return Fail(error, "sending timed out");
    }
    if (ready < 0) return Fail(error, "sending: " + ErrorText(code));
  }
  return true;
}

// Returns the number of bytes read, 0 when the peer has closed, or -1 on failure. The size must
// not be 0, as an empty read would also give 0 and look like a close.
long Socket::receiveSome(char* buffer, std::size_t size, Clock::time_point deadline,
                         std::string* error, bool* timedOut) {
  if (timedOut != nullptr) *timedOut = false;
  auto failed = [&](std::string text) {
    Fail(error, std::move(text));
    return -1L;
  };
  if (!isOpen()) return failed("receiving: not connected");
  if (tls_ != nullptr) {
    const IoResult result = tls_->readSome(buffer, size, deadline);
    if (result.status == IoStatus::kOk) return static_cast<long>(result.count);
    // A close seen by TLS is reported as recv reports it, as 0 with error left alone, so callers
    // treat both kinds of connection alike.
    if (result.status == IoStatus::kClosed) return 0;
    if (timedOut != nullptr) *timedOut = result.status == IoStatus::kTimeout;
    return failed(tls_->error());
  }
  const Native s = NativeOf(handle_);
  const int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
  // An answer is awaited more often than it is already there: the wait comes first, which
  // spares a read that would find nothing.
  for (;;) {
    int code = 0;
    const int ready = WaitFor(s, POLLIN, deadline, &code);
    if (ready == 0) {
      if (timedOut != nullptr) *timedOut = true;
      return failed("timed out");
    }
    if (ready < 0) return failed("receiving: " + ErrorText(code));
#ifdef _WIN32
    const long count = ::recv(s, buffer, chunk, 0);
#else
    const long count = ::recv(s, buffer, static_cast<std::size_t>(chunk), 0);
#endif
    if (count >= 0) return count;
    code = LastError();
    // Readiness is only a hint: if recv then finds nothing or is interrupted, the loop waits again
    // under the same deadline.
    if (!Interrupted(code) && !WouldBlock(code)) return failed("receiving: " + ErrorText(code));
  }
}

}  // namespace hl7::link
