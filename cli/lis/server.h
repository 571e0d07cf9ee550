// The LIS simulator's MLLP server: many connections on one thread, every network input bounded.
#ifndef HL7XML_CLI_LIS_SERVER_H_
#define HL7XML_CLI_LIS_SERVER_H_

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "hl7_link_security.h"
#include "io/json_values.h"
#include "io/log_file.h"
#include "lis/responder.h"
#include "mllp/frame.h"

namespace hl7xml_cli {

struct ServerOptions {
  std::string host = "127.0.0.1";
  std::string port = "2575";
  long long count = 0;                           // stop after this many messages; 0: no limit
  std::chrono::milliseconds idle{0};             // stop after this long without input; 0: never
  std::chrono::milliseconds readTimeout{30000};  // close a connection silent this long
  // close a connection whose bytes make no complete frame this long after they began
  std::chrono::milliseconds frameTimeout{30000};
  // close a connection that has completed no frame this long after it opened
  std::chrono::milliseconds firstFrameTimeout{5000};
  std::chrono::milliseconds delay{0};  // wait this long before writing each message's answers
  std::size_t maxFrame = kDefaultMaxFrame;
  std::size_t maxConnections = 64;
  std::size_t maxPeerConnections = 8;                // from one address
  hl7::link::AddressAllowList allowed;               // the peer addresses admitted; empty: all
  std::shared_ptr<const hl7::link::TlsContext> tls;  // every connection speaks TLS; null: plain
  hl7::link::SubjectAllowList subjects;              // the client certificates admitted; empty: all
  Worklist worklist;
  Answering answering;
};

// Answers each frame by Respond and logs one JSON line per event on log. A bad frame, an
// oversize frame (after the answers to the frames before it are written), a silent peer, one
// that takes too long over a frame or completes none in its first-frame time closes only its own
// connection. A peer whose address the allow list does not admit is refused at once.
// Connections beyond maxPeerConnections from one address are refused, and beyond
// maxConnections in all too, unless an address holding more gives up a connection that has
// completed no frame. Bytes outside frames are logged once before the next frame or at the close,
// not per read. Stops on SIGINT or SIGTERM, after count messages answered (their answers sent) or
// after the idle time, closing every connection.
class LisServer {
 public:
  // Binds and listens; throws TransportError when the address cannot be bound.
  LisServer(boost::asio::io_context& io, ServerOptions options, LogFile& log);
  ~LisServer();

  unsigned short port() const;
  void start();  // the caller then runs io until it returns

 private:
  struct Connection;
  using ConnectionPtr = std::shared_ptr<Connection>;

  void accept();
  void admit(boost::asio::ip::tcp::socket socket);
  bool makeRoomFor(const std::string& address);
  void read(const ConnectionPtr& connection);
  void onRead(const ConnectionPtr& connection, const boost::system::error_code& error,
              std::size_t count);
  // TLS: the handshake, then reads and writes, each a step that waits on the socket as it asks.
  void handshake(const ConnectionPtr& connection);
  void admitSubject(const ConnectionPtr& connection);
  void closeAfterAlert(const ConnectionPtr& connection, const std::string& reason);
  void discardUntilClosed(const ConnectionPtr& connection, const std::string& reason);
  void readTls(const ConnectionPtr& connection);
  void writeTls(const ConnectionPtr& connection);
  void waitThen(const ConnectionPtr& connection, bool forWrite,
                void (LisServer::*next)(const ConnectionPtr&));
  void onWritten(const ConnectionPtr& connection, const std::string& failure);
  void handleBytes(const ConnectionPtr& connection, std::size_t count);
  void pauseReading(const ConnectionPtr& connection);
  void closeAfterReadTimeout(const ConnectionPtr& connection, const char* reason);
  void waitForReadDeadline(const ConnectionPtr& connection);
  void watchFrameTime(const ConnectionPtr& connection, bool framed, bool dropped);
  void watchFirstFrame(const ConnectionPtr& connection);
  void logDropped(const ConnectionPtr& connection);
  void queueAnswers(const ConnectionPtr& connection, std::vector<std::string> answers);
  void closeWhenAnswered(const ConnectionPtr& connection);
  void resumeReading(const ConnectionPtr& connection);
  void write(const ConnectionPtr& connection);
  void close(const ConnectionPtr& connection, const std::string& reason);
  void armIdleTimer();
  void stopWhenAnswered();
  void stop(const std::string& reason);
  void log(const Json& fields);

  boost::asio::io_context& io_;
  ServerOptions options_;
  LogFile& log_;
  bool flushPosted_ = false;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::signal_set signals_;
  boost::asio::steady_timer idleTimer_;
  boost::asio::steady_timer acceptRetry_;
  std::map<long long, ConnectionPtr> connections_;
  std::map<std::string, std::size_t> peerConnections_;  // open connections by address
  long long nextConnectionId_ = 1;
  long long messages_ = 0;
  bool countReached_ = false;
  bool stopped_ = false;
};

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_LIS_SERVER_H_
