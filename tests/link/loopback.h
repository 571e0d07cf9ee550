// Connected TCP sockets on 127.0.0.1 for the stream tests, alike on POSIX and Winsock.
#ifndef HL7XML_TESTS_LINK_LOOPBACK_H_
#define HL7XML_TESTS_LINK_LOOPBACK_H_

#include <string>

#include "link/socket_io.h"

namespace hl7::link::test {

// A socket listening on 127.0.0.1 at a port of the system's choice; closed when destroyed.
class Listener {
 public:
  Listener();
  ~Listener();
  int port() const { return port_; }
  SocketHandle accept() const;  // waits for the next connection
  SocketHandle handle() const { return socket_; }

 private:
  SocketHandle socket_;
  int port_ = 0;
};

SocketHandle ConnectTo(int port);  // to 127.0.0.1; blocking
void CloseSocket(SocketHandle socket);
void SendPlain(SocketHandle socket, const std::string& bytes);  // blocking

// Both ends of one connection, each closed when destroyed.
struct SocketPair {
  SocketPair();
  ~SocketPair();
  SocketHandle client;
  SocketHandle server;
};

}  // namespace hl7::link::test

#endif  // HL7XML_TESTS_LINK_LOOPBACK_H_
