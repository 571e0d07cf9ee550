// The loopback peer on POSIX sockets or Winsock, polling so that it stops promptly.
#include "link/loopback_peer.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstring>

#include "hl7_link.h"

namespace hl7xml_test {
namespace {

#ifdef _WIN32
using Native = SOCKET;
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

Native NativeOf(std::intptr_t s) { return static_cast<Native>(s); }

std::string ControlIdOf(const std::string& frame) { return hl7::link::ControlIdOf(frame); }

}  // namespace

const std::string LoopbackPeer::kClose = "\x01close";

std::string Ack(const std::string& controlId, const std::string& code, const std::string& type) {
  return hl7::link::Framed("MSH|^~\\&|LIS||||20260101||" + type + "|A-" + controlId +
                           "|P|2.3.1\rMSA|" + code + "|" + controlId + "\r");
}

LoopbackPeer::LoopbackPeer(Script script, bool ipv6) : script_(std::move(script)) {
#ifdef _WIN32
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
#endif
  const Native s = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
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
  listener_ = static_cast<std::intptr_t>(s);
  thread_ = std::thread([this] { serve(); });
}

LoopbackPeer::~LoopbackPeer() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ != -1) CloseNative(NativeOf(listener_));
}

void LoopbackPeer::serve() {
  while (!stopping_) {
    if (PollOne(NativeOf(listener_), 20) <= 0) continue;
    const Native connection = ::accept(NativeOf(listener_), nullptr, nullptr);
    if (connection == static_cast<Native>(-1)) continue;
    ++connections_;
    answer(static_cast<std::intptr_t>(connection));
    CloseNative(connection);
  }
}

void LoopbackPeer::answer(std::intptr_t connection) {
  hl7::link::FrameReader reader;
  char buffer[4096];
  while (!stopping_) {
    if (PollOne(NativeOf(connection), 20) <= 0) continue;
    const int count = static_cast<int>(::recv(NativeOf(connection), buffer, sizeof buffer, 0));
    if (count <= 0) return;
    for (const hl7::link::FrameEvent& event :
         reader.feed(std::string_view(buffer, static_cast<std::size_t>(count)))) {
      if (event.kind != hl7::link::FrameEvent::kFrame) continue;
      int n = 0;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        n = ++seen_[ControlIdOf(event.message)];
      }
      const std::string reply = script_(event.message, n);
      if (reply == kClose) return;
      if (!reply.empty() &&
          ::send(NativeOf(connection), reply.data(), static_cast<int>(reply.size()), 0) < 0) {
        return;
      }
    }
  }
}

}  // namespace hl7xml_test
