// The loopback peer on POSIX sockets or Winsock, polling so that it stops promptly; TLS through
// the library's own stream.
#include "link/loopback_peer.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstring>

#include "hl7_link.h"
#include "hl7_link_security.h"

namespace hl7xml_test {
namespace {

#ifdef _WIN32
using Native = SOCKET;
// Positive when there is something to read or the connection has ended, 0 when the time ran out,
// negative on failure.
int PollOne(Native s, int ms) {
  WSAPOLLFD fd{};
  fd.fd = s;
  fd.events = POLLIN;
  return WSAPoll(&fd, 1, ms);
}
void CloseNative(Native s) { closesocket(s); }
#else
using Native = int;
int PollOne(Native s, int ms) {
  pollfd fd{};
  fd.fd = s;
  fd.events = POLLIN;
  return poll(&fd, 1, ms);
}
void CloseNative(Native s) { close(s); }
#endif

// The class keeps its sockets as std::intptr_t, so its header needs no platform socket header.
Native NativeOf(std::intptr_t s) { return static_cast<Native>(s); }

std::string ControlIdOf(const std::string& frame) { return hl7::link::ControlIdOf(frame); }

hl7::link::TlsStream::Deadline In(std::chrono::milliseconds wait) {
  return std::chrono::steady_clock::now() + wait;
}

// The longest one wait for input lasts before the stop flag is looked at again.
constexpr std::chrono::milliseconds kPoll{20};
// The time allowed for a TLS handshake, and for each write through TLS.
constexpr std::chrono::milliseconds kStep{2000};

// One accepted connection, its bytes as they come or through TLS, whose handshake is done first.
class Connection {
 public:
  Connection(std::intptr_t socket, const std::shared_ptr<const hl7::link::TlsContext>& tls)
      : socket_(socket) {
    // Without a context stream_ stays null, which is how receive and send know to use the plain
    // socket.
    if (tls == nullptr) return;
    // The handshake's flights and the tickets after it go out as written, none held back
    // until the client acknowledges the one before.
    const int on = 1;
    setsockopt(NativeOf(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
               sizeof on);
    std::string error;
    stream_ = hl7::link::TlsStream::open(tls, socket, "", In(kStep), &error);
    // After a failed handshake the loop in answer does not run, and serve closes the socket.
    open_ = stream_ != nullptr;
  }

  bool open() const { return open_; }

  // What arrived within a poll: its count, 0 for nothing yet, -1 once closed or broken.
  long receive(char* buffer, std::size_t size) {
    if (stream_ == nullptr) {
      if (PollOne(NativeOf(socket_), static_cast<int>(kPoll.count())) <= 0) return 0;
      const long count =
          static_cast<long>(::recv(NativeOf(socket_), buffer, static_cast<int>(size), 0));
      // A count of 0 from recv after a successful poll means the other side closed, so it becomes
      // -1 and is not mistaken for "nothing yet".
      return count > 0 ? count : -1;
    }
    // The stream is asked directly, without polling the socket: decrypted bytes may already wait
    // in it while the socket itself is quiet.
    const hl7::link::IoResult result = stream_->readSome(buffer, size, In(kPoll));
    if (result.status == hl7::link::IoStatus::kTimeout) return 0;
    return result.status == hl7::link::IoStatus::kOk ? static_cast<long>(result.count) : -1;
  }

  bool send(const std::string& bytes) {
    if (stream_ == nullptr) {
      return ::send(NativeOf(socket_), bytes.data(), static_cast<int>(bytes.size()), 0) >= 0;
    }
    return stream_->writeAll(bytes, In(kStep)).status == hl7::link::IoStatus::kOk;
  }

 private:
  // Not closed here. serve closes it once answer has returned and the stream is gone.
  std::intptr_t socket_;
  std::unique_ptr<hl7::link::TlsStream> stream_;
  bool open_ = true;
};

}  // namespace

// A marker that answer compares with the script's whole reply; it is not written to the
// connection.
const std::string LoopbackPeer::kClose = "\x01close";

// Ack("R-1", "AE") has the MSH-10 "A-R-1" and the segment "MSA|AE|R-1".
std::string Ack(const std::string& controlId, const std::string& code, const std::string& type) {
  return hl7::link::Framed("MSH|^~\\&|LIS||||20260101||" + type + "|A-" + controlId +
                           "|P|2.3.1\rMSA|" + code + "|" + controlId + "\r");
}

LoopbackPeer::LoopbackPeer(Script script, bool ipv6) : script_(std::move(script)) { start(ipv6); }

LoopbackPeer::LoopbackPeer(Script script, std::shared_ptr<const hl7::link::TlsContext> tls)
    : script_(std::move(script)), tls_(std::move(tls)) {
  start(false);
}

// When any step fails, listener_ stays -1 and no thread is started, so ready() is false and the
// destructor has nothing to join or close.
void LoopbackPeer::start(bool ipv6) {
#ifdef _WIN32
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
#endif
  const Native s = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // Large enough for either address family. Being zeroed, it leaves the port at 0, so bind takes a
  // free one and getsockname writes it back here.
  sockaddr_storage address{};
  socklen_t size = 0;
  if (ipv6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_loopback;
    size = sizeof *v6;
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size = sizeof *v4;
  }
  if (s == static_cast<Native>(-1) || ::bind(s, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(s, 8) != 0 || getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (s != static_cast<Native>(-1)) CloseNative(s);
    return;
  }
  port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  // Set before the thread starts, because serve reads it without a lock.
  listener_ = static_cast<std::intptr_t>(s);
  thread_ = std::thread([this] { serve(); });
}

// The listener is closed only after the join, since serve polls it until then. The join may take
// as long as the step in progress, such as a TLS handshake.
LoopbackPeer::~LoopbackPeer() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ != -1) CloseNative(NativeOf(listener_));
}

// Connections are served one at a time: a second client waits in the listen queue until the first
// connection has ended.
void LoopbackPeer::serve() {
  while (!stopping_) {
    if (PollOne(NativeOf(listener_), 20) <= 0) continue;
    const Native connection = ::accept(NativeOf(listener_), nullptr, nullptr);
    if (connection == static_cast<Native>(-1)) continue;
    // Counted before the handshake, so a connection that fails in TLS is included.
    ++connections_;
    answer(static_cast<std::intptr_t>(connection));
    CloseNative(connection);
  }
}

void LoopbackPeer::answer(std::intptr_t socket) {
  Connection connection(socket, tls_);
  // Belongs to this connection, so half a frame left by a broken one is not joined to bytes of the
  // next.
  hl7::link::FrameReader reader;
  char buffer[4096];
  while (connection.open() && !stopping_) {
    const long count = connection.receive(buffer, sizeof buffer);
    if (count < 0) return;
    if (count == 0) continue;
    // One read may complete several frames or none; the reader keeps an unfinished one for the
    // next read.
    for (const hl7::link::FrameEvent& event :
         reader.feed(std::string_view(buffer, static_cast<std::size_t>(count)))) {
      if (event.kind != hl7::link::FrameEvent::kFrame) continue;
      int n = 0;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // The counts belong to the peer, not the connection: R-1 gives n = 1, and its resend gives
        // n = 2 even after a reconnect.
        n = ++seen_[ControlIdOf(event.message)];
      }
      // Runs on the peer's thread and outside the lock, so a slow script does not hold the mutex.
      const std::string reply = script_(event.message, n);
      // Returning also drops frames that came in the same read after this one.
      if (reply == kClose) return;
      // An empty reply writes nothing and keeps the connection open, which the client sees as
      // silence.
      if (!reply.empty() && !connection.send(reply)) return;
    }
  }
}

}  // namespace hl7xml_test
