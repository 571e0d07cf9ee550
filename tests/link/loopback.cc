/*
 * Makes blocking IPv4 TCP sockets that stay on the loopback interface, hiding the differences
 * between Winsock and POSIX behind SocketHandle. A Listener takes a free port, ConnectTo reaches
 * it by that number, and accept hands over the other end; SocketPair runs these three steps in one
 * thread. Failures to create, connect, accept or send throw std::runtime_error. Sockets returned
 * by ConnectTo and accept belong to the caller, who ends them with CloseSocket.
 */
#include "link/loopback.h"

#include <stdexcept>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace hl7::link::test {
namespace {

#if defined(_WIN32)
// Winsock is started once for the whole test program.
const bool kWinsockStarted = [] {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();
constexpr SocketHandle kNoSocket = static_cast<SocketHandle>(INVALID_SOCKET);
using Native = SOCKET;
#else
constexpr SocketHandle kNoSocket = -1;
using Native = int;
#endif

// Port 0 is meant for bind, where it asks the system to choose.
sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<unsigned short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

SocketHandle NewSocket() {
  const SocketHandle made = static_cast<SocketHandle>(socket(AF_INET, SOCK_STREAM, 0));
  if (made == kNoSocket) throw std::runtime_error("no socket");
  return made;
}

}  // namespace

Listener::Listener() : socket_(NewSocket()) {
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof address;
  // The order matters: bind picks the port, and getsockname then overwrites address with it, to be
  // read below.
  if (bind(static_cast<Native>(socket_), reinterpret_cast<sockaddr*>(&address), sizeof address) !=
          0 ||
      listen(static_cast<Native>(socket_), 8) != 0 ||
      getsockname(static_cast<Native>(socket_), reinterpret_cast<sockaddr*>(&address), &size) !=
          0) {
    // A constructor that throws gets no destructor call, so the socket is closed here.
    CloseSocket(socket_);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
}

Listener::~Listener() { CloseSocket(socket_); }

SocketHandle Listener::accept() const {
  const SocketHandle accepted =
      static_cast<SocketHandle>(::accept(static_cast<Native>(socket_), nullptr, nullptr));
  if (accepted == kNoSocket) throw std::runtime_error("accept failed");
  return accepted;
}

SocketHandle ConnectTo(int port) {
  const SocketHandle made = NewSocket();
  const sockaddr_in address = Loopback(port);
  if (connect(static_cast<Native>(made), reinterpret_cast<const sockaddr*>(&address),
              sizeof address) != 0) {
    CloseSocket(made);
    throw std::runtime_error("cannot connect to 127.0.0.1");
  }
  return made;
}

void CloseSocket(SocketHandle socket) {
#if defined(_WIN32)
  closesocket(static_cast<Native>(socket));
#else
  close(static_cast<Native>(socket));
#endif
}

void SendPlain(SocketHandle socket, const std::string& bytes) {
  // A short count is treated as a failure too.
  if (send(static_cast<Native>(socket), bytes.data(), static_cast<int>(bytes.size()), 0) !=
      static_cast<long>(bytes.size())) {
    throw std::runtime_error("cannot send");
  }
}

SocketPair::SocketPair() {
  const Listener listener;
  // Connecting before accepting does not block, because the system completes the connection in the
  // listen queue. The listener closes when the constructor ends; the accepted connection does not
  // depend on it.
  client = ConnectTo(listener.port());
  server = listener.accept();
}

SocketPair::~SocketPair() {
  CloseSocket(client);
  CloseSocket(server);
}

}  // namespace hl7::link::test
