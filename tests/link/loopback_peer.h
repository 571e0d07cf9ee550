// A scripted MLLP peer on the loopback interface for the link's tests: it answers each frame it
// receives with what the script returns, on a thread of its own, until destroyed; in plain MLLP
// or in TLS.
#ifndef HL7XML_TESTS_LINK_LOOPBACK_PEER_H_
#define HL7XML_TESTS_LINK_LOOPBACK_PEER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace hl7::link {
class TlsContext;
}

namespace hl7xml_test {

class LoopbackPeer {
 public:
  // The bytes to write for the frame (without its frame), the n-th with that MSH-10 (from 1);
  // kClose closes the connection instead.
  using Script = std::function<std::string(const std::string& frame, int n)>;
  static const std::string kClose;

  // Listens on 127.0.0.1, or on ::1 with ipv6 (ready() false when the host has no IPv6).
  explicit LoopbackPeer(Script script, bool ipv6 = false);
  // The same on 127.0.0.1 in TLS with that server context; a connection whose handshake fails is
  // closed.
  LoopbackPeer(Script script, std::shared_ptr<const hl7::link::TlsContext> tls);
  ~LoopbackPeer();

  bool ready() const { return listener_ != -1; }
  int port() const { return port_; }
  int connections() const { return connections_; }

 private:
  void start(bool ipv6);
  void serve();
  void answer(std::intptr_t connection);

  Script script_;
  std::shared_ptr<const hl7::link::TlsContext> tls_;
  std::intptr_t listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::map<std::string, int> seen_;
  std::thread thread_;
};

// An ER7 acknowledgment: MSH-9 as given, MSA-1 code, MSA-2 controlId, framed.
std::string Ack(const std::string& controlId, const std::string& code = "AA",
                const std::string& type = "ACK^R01");

}  // namespace hl7xml_test

#endif  // HL7XML_TESTS_LINK_LOOPBACK_PEER_H_
