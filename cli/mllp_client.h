// A blocking MLLP client with a time limit on every step, for send and query.
#ifndef HL7XML_CLI_MLLP_CLIENT_H_
#define HL7XML_CLI_MLLP_CLIENT_H_

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <deque>
#include <ostream>
#include <string>

#include "mllp.h"

namespace hl7xml_cli {

// "HOST:PORT" split in two; throws InputError when either part is missing or the port is not a
// number from 1 to 65535.
void SplitHostPort(const std::string& target, std::string& host, std::string& port);
// Throws InputError naming the text unless it is a port number from lowest to 65535.
void CheckPort(const std::string& port, int lowest);

class MllpClient {
 public:
  MllpClient(std::string host, std::string port, std::chrono::milliseconds timeout,
             std::size_t maxFrame = kDefaultMaxFrame);

  // Each throws TransportError on failure, timeout, a closed connection or an oversize frame.
  void connect();
  void send(const std::string& message);  // framed first when it has no frame
  std::string receive();  // the next message, without its frame, all of it within the timeout
  // The same by a deadline of the caller's, for a wait that spans several messages.
  std::string receive(std::chrono::steady_clock::time_point deadline);
  void close();  // never throws
  bool isOpen() const { return socket_.is_open(); }
  std::chrono::milliseconds timeout() const { return timeout_; }
  // Every message sent and received is then written legibly to trace.
  void setTrace(std::ostream* trace) { trace_ = trace; }

 private:
  // Runs the started operation until done is set or the deadline passes.
  void runUntil(const bool& done, std::chrono::steady_clock::time_point deadline, const char* what);
  void runFor(const bool& done, const char* what) {
    runUntil(done, std::chrono::steady_clock::now() + timeout_, what);
  }

  std::string host_;
  std::string port_;
  std::chrono::milliseconds timeout_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  FrameReader reader_;
  std::deque<std::string> received_;
  std::ostream* trace_ = nullptr;
};

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_MLLP_CLIENT_H_
