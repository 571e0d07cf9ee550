// The LIS simulator's server: accept, read frames, answer, log, time out, stop.
#include "lis/server.h"

#include <array>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <csignal>
#include <ctime>
#include <deque>

#include "exit_codes.h"

namespace hl7xml_cli {

namespace asio = boost::asio;
using asio::ip::tcp;

struct LisServer::Connection {
  Connection(tcp::socket s, std::size_t maxFrame, long long connectionId)
      : socket(std::move(s)),
        timer(socket.get_executor()),
        frameTimer(socket.get_executor()),
        firstFrameTimer(socket.get_executor()),
        reader(maxFrame),
        id(connectionId) {}

  tcp::socket socket;
  asio::steady_timer timer;  // the read timeout
  // Input moves the deadline on, not the timer: the timer, when it falls due, waits again for
  // the deadline, so a read costs no timer operation.
  asio::steady_timer::time_point readDeadline;
  const char* readTimeoutReason = "";
  bool readTimerArmed = false;
  asio::steady_timer frameTimer;  // the frame timeout, armed while bytes wait for a frame's end
  bool frameTimerArmed = false;
  asio::steady_timer firstFrameTimer;  // until the first frame is complete
  bool framed = false;                 // a frame is complete
  FrameReader reader;
  long long id;
  std::string address;      // the peer's address
  std::string peer;         // address:port
  std::size_t dropped = 0;  // bytes outside frames not logged yet
  std::array<char, std::size_t{16} * 1024> buffer{};
  std::deque<std::string> writes;  // answers waiting; the first one is being written
  bool writing = false;            // an answer is being written
  bool readPaused = false;         // too many answers waiting for the peer to take them
  std::size_t delayed = 0;         // messages whose answers wait for the delay
  std::string closing;             // the reason to close once the answers are written
  bool closed = false;
  std::unique_ptr<hl7::link::TlsStream> tls;  // with a TLS context
  std::string subject;                        // of the client's certificate
  std::size_t written = 0;                    // TLS: bytes of the first answer written
};

namespace {

// A peer that sends without reading its answers is not read further until they drain.
constexpr std::size_t kMaxWaitingAnswers = 256;
// How long a refused handshake's alert is given to reach the peer.
constexpr std::chrono::seconds kAlertLinger{2};

tcp::endpoint Resolve(asio::io_context& io, const std::string& host, const std::string& port) {
  boost::system::error_code error;
  tcp::resolver resolver(io);
  const auto results = resolver.resolve(host, port, tcp::resolver::passive, error);
  if (error || results.empty()) {
    throw TransportError(host + ":" + port + ": " + (error ? error.message() : "no address"));
  }
  // A name of both families (localhost) is bound on its IPv4 address, which every client tries.
  for (const auto& result : results) {
    if (result.endpoint().address().is_v4()) return result.endpoint();
  }
  return *results.begin();
}

}  // namespace

LisServer::LisServer(asio::io_context& io, ServerOptions options, LogFile& log)
    : io_(io),
      options_(std::move(options)),
      log_(log),
      acceptor_(io),
      signals_(io, SIGINT, SIGTERM),
      idleTimer_(io),
      acceptRetry_(io) {
  const tcp::endpoint endpoint = Resolve(io, options_.host, options_.port);
  boost::system::error_code error;
  acceptor_.open(endpoint.protocol(), error);
#if !defined(_WIN32)
  // A restarted simulator rebinds its port at once. On Windows the same option would let another
  // socket bind the port too, so it stays off there.
  if (!error) acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
#endif
  if (!error) acceptor_.bind(endpoint, error);
  if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    throw TransportError(options_.host + ":" + options_.port + ": " + error.message());
  }
}

LisServer::~LisServer() = default;

unsigned short LisServer::port() const { return acceptor_.local_endpoint().port(); }

// Lines are written once per turn of the loop, whatever it handled in the turn. The time comes
// first, the fields (never a time of their own) written after it: a message's line holds the
// whole record read from it, and is not moved into another object only to be written.
void LisServer::log(const Json& fields) {
  std::string line = "{\"time\":";
  line.reserve(4096);
  AppendJsonText(UtcTimestamp(), line);
  const std::size_t fieldsAt = line.size();
  AppendJsonLine(fields, line);  // {...}, its brace then the comma after the time
  if (fields.empty()) {
    line.erase(fieldsAt, 1);
  } else {
    line[fieldsAt] = ',';
  }
  log_.write(std::move(line));
  if (flushPosted_) return;
  flushPosted_ = true;
  asio::post(io_, [this] {
    flushPosted_ = false;
    log_.flush();
  });
}

void LisServer::start() {
  log({{"event", "listening"}, {"address", options_.host}, {"port", port()}});
  signals_.async_wait([this](const boost::system::error_code& error, int signal) {
    if (!error) stop(signal == SIGINT ? "SIGINT" : "SIGTERM");
  });
  armIdleTimer();
  accept();
}

void LisServer::accept() {
  acceptor_.async_accept([this](const boost::system::error_code& error, tcp::socket socket) {
    if (stopped_) return;
    if (error) {
      // Out of descriptors, say: try again shortly rather than spin.
      log({{"event", "accept failed"}, {"reason", error.message()}});
      acceptRetry_.expires_after(std::chrono::milliseconds(100));
      acceptRetry_.async_wait([this](const boost::system::error_code& cancelled) {
        if (!cancelled) accept();
      });
      return;
    }
    admit(std::move(socket));
    armIdleTimer();
    accept();
  });
}

void LisServer::admit(tcp::socket socket) {
  boost::system::error_code error;
  const tcp::endpoint remote = socket.remote_endpoint(error);
  const std::string address = error ? "unknown" : remote.address().to_string();
  const std::string peer = error ? address : address + ":" + std::to_string(remote.port());
  std::string refusal;
  if (!options_.allowed.empty() && (error || !options_.allowed.admits(address))) {
    refusal = "address not allowed";
  } else if (connections_.size() >= options_.maxConnections && !makeRoomFor(address)) {
    refusal = std::to_string(options_.maxConnections) + " connections open";
  } else if (peerConnections_[address] >= options_.maxPeerConnections) {
    refusal =
        std::to_string(options_.maxPeerConnections) + " connections from " + address + " open";
  }
  if (!refusal.empty()) {
    if (peerConnections_[address] == 0) peerConnections_.erase(address);
    log({{"event", "refused"}, {"peer", peer}, {"reason", refusal}});
    socket.close(error);
    return;
  }
  auto connection =
      std::make_shared<Connection>(std::move(socket), options_.maxFrame, nextConnectionId_++);
  connection->address = address;
  connection->peer = peer;
  connections_[connection->id] = connection;
  ++peerConnections_[address];
  log({{"event", "connected"}, {"peer", peer}});
  watchFirstFrame(connection);  // bounds the handshake too
  if (options_.tls == nullptr) {
    read(connection);
    return;
  }
  // The handshake's last records, then each answer's, leave at once rather than after the
  // peer's delayed acknowledgment.
  boost::system::error_code ignored;
  connection->socket.set_option(tcp::no_delay(true), ignored);
  std::string failure;
  connection->tls = hl7::link::TlsStream::create(
      options_.tls, static_cast<std::intptr_t>(connection->socket.native_handle()), "", &failure);
  if (connection->tls == nullptr) {
    close(connection, failure);
    return;
  }
  handshake(connection);
}

void LisServer::waitThen(const ConnectionPtr& connection, bool forWrite,
                         void (LisServer::*next)(const ConnectionPtr&)) {
  connection->socket.async_wait(forWrite ? tcp::socket::wait_write : tcp::socket::wait_read,
                                [this, connection, next](const boost::system::error_code& error) {
                                  if (connection->closed) return;
                                  if (error) {
                                    close(connection, error.message());
                                    return;
                                  }
                                  (this->*next)(connection);
                                });
}

void LisServer::handshake(const ConnectionPtr& connection) {
  using Step = hl7::link::TlsStream::Step;
  const Step step = connection->tls->handshakeStep();
  switch (step) {
    case Step::kDone:
      admitSubject(connection);
      return;
    case Step::kWantRead:
    case Step::kWantWrite:
      waitThen(connection, step == Step::kWantWrite, &LisServer::handshake);
      return;
    case Step::kClosed:
      break;
    case Step::kFailed:
      closeAfterAlert(connection, connection->tls->error());
      return;
  }
  close(connection, connection->tls->error());
}

// A refused handshake leaves its alert in the socket, and the peer's first message may already
// be on its way (a TLS 1.3 client writes before the server has checked its certificate). Closed
// with that message unread, the connection would be reset and the alert lost with it: the
// server stops sending and reads what still comes until the peer closes, for a moment at most.
void LisServer::closeAfterAlert(const ConnectionPtr& connection, const std::string& reason) {
  boost::system::error_code ignored;
  connection->socket.shutdown(tcp::socket::shutdown_send, ignored);
  connection->timer.expires_after(kAlertLinger);
  connection->timer.async_wait([this, connection, reason](const boost::system::error_code& error) {
    if (!error) close(connection, reason);
  });
  discardUntilClosed(connection, reason);
}

void LisServer::discardUntilClosed(const ConnectionPtr& connection, const std::string& reason) {
  connection->socket.async_read_some(
      asio::buffer(connection->buffer),
      [this, connection, reason](const boost::system::error_code& error, std::size_t) {
        if (connection->closed) return;
        if (error) {
          close(connection, reason);
          return;
        }
        discardUntilClosed(connection, reason);
      });
}

// After the handshake: a client certificate whose subject the list does not admit is closed.
void LisServer::admitSubject(const ConnectionPtr& connection) {
  connection->subject = connection->tls->peerSubject();
  if (!options_.subjects.empty() && !options_.subjects.admits(connection->subject)) {
    log({{"event", "refused"},
         {"peer", connection->peer},
         {"subject", connection->subject},
         {"reason", "subject not allowed"}});
    close(connection, "subject not allowed");
    return;
  }
  log({{"event", "tls"},
       {"peer", connection->peer},
       {"protocol", connection->tls->protocol()},
       {"subject", connection->subject}});
  read(connection);
}

// All places taken: an address holding at least two more than the new peer's gives up its
// oldest connection that has completed no frame. Peers that only hold places thus share them
// by address, and a sender from another address finds one at once; a connection that has
// answered a frame is never given up.
bool LisServer::makeRoomFor(const std::string& address) {
  const std::size_t own = peerConnections_[address];
  ConnectionPtr giving;
  std::size_t most = own + 1;
  for (const auto& entry : connections_) {  // in the order opened
    const ConnectionPtr& candidate = entry.second;
    const std::size_t held = peerConnections_[candidate->address];
    if (!candidate->framed && held > most) {
      most = held;
      giving = candidate;
    }
  }
  if (giving == nullptr) return false;
  close(giving, "no complete frame; its place went to a peer holding fewer");
  return true;
}

// A peer that holds a connection without ever completing a frame (a slow or stalled sender, or
// one that only takes a place) goes after the first-frame time, however it trickles.
void LisServer::watchFirstFrame(const ConnectionPtr& connection) {
  connection->firstFrameTimer.expires_after(options_.firstFrameTimeout);
  connection->firstFrameTimer.async_wait(
      [this, connection](const boost::system::error_code& error) {
        if (error || connection->framed) return;
        close(connection, "no complete frame within the first-frame timeout");
      });
}

void LisServer::logDropped(const ConnectionPtr& connection) {
  if (connection->dropped == 0) return;
  log({{"event", "dropped"},
       {"peer", connection->peer},
       {"bytes", connection->dropped},
       {"reason", "outside a frame"}});
  connection->dropped = 0;
}

void LisServer::read(const ConnectionPtr& connection) {
  closeAfterReadTimeout(connection, "no input within the read timeout");
  if (connection->tls != nullptr) {
    // Bytes that wait inside the stream come at once: posted, so the stack does not grow.
    asio::post(io_, [this, connection] {
      if (!connection->closed) readTls(connection);
    });
    return;
  }
  connection->socket.async_read_some(
      asio::buffer(connection->buffer),
      [this, connection](const boost::system::error_code& error, std::size_t count) {
        onRead(connection, error, count);
      });
}

void LisServer::readTls(const ConnectionPtr& connection) {
  using Step = hl7::link::TlsStream::Step;
  std::size_t count = 0;
  const Step step =
      connection->tls->readStep(connection->buffer.data(), connection->buffer.size(), count);
  switch (step) {
    case Step::kDone:
      onRead(connection, {}, count);
      return;
    case Step::kWantRead:
    case Step::kWantWrite:
      waitThen(connection, step == Step::kWantWrite, &LisServer::readTls);
      return;
    case Step::kClosed:
      onRead(connection, asio::error::eof, 0);
      return;
    case Step::kFailed:
      break;
  }
  close(connection, connection->tls->error());
}

void LisServer::onRead(const ConnectionPtr& connection, const boost::system::error_code& error,
                       std::size_t count) {
  if (connection->closed) return;
  if (error) {
    close(connection, error == asio::error::eof ? "closed by the peer" : error.message());
    return;
  }
  armIdleTimer();
  handleBytes(connection, count);
  if (connection->closed || countReached_ || !connection->closing.empty()) return;
  if (connection->writes.size() + connection->delayed < kMaxWaitingAnswers) {
    read(connection);
  } else {
    pauseReading(connection);
  }
}

// The read timeout then bounds the wait for the peer to take its answers.
void LisServer::pauseReading(const ConnectionPtr& connection) {
  connection->readPaused = true;
  closeAfterReadTimeout(connection, "answers not taken within the read timeout");
}

void LisServer::closeAfterReadTimeout(const ConnectionPtr& connection, const char* reason) {
  connection->readDeadline = asio::steady_timer::clock_type::now() + options_.readTimeout;
  connection->readTimeoutReason = reason;
  if (!connection->readTimerArmed) waitForReadDeadline(connection);
}

// A busy loop can come to a connection's input and its deadline in one turn; the input moves the
// deadline on, and the wait's handler, queued already, waits again rather than closing.
void LisServer::waitForReadDeadline(const ConnectionPtr& connection) {
  connection->readTimerArmed = true;
  connection->timer.expires_at(connection->readDeadline);
  connection->timer.async_wait([this, connection](const boost::system::error_code& error) {
    connection->readTimerArmed = false;
    if (error || connection->closed) return;
    if (connection->readDeadline > asio::steady_timer::clock_type::now()) {
      waitForReadDeadline(connection);
      return;
    }
    close(connection, connection->readTimeoutReason);
  });
}

// A peer that trickles a frame, or bytes that never make one, is closed after the frame timeout,
// which input does not move on as it moves the read timeout. The deadline runs from the first
// byte after the last complete frame (bytes outside a frame in the read that completes one
// aside).
void LisServer::watchFrameTime(const ConnectionPtr& connection, bool framed, bool dropped) {
  if (framed) {
    connection->frameTimer.cancel();
    connection->frameTimerArmed = false;
  }
  const bool waiting = connection->reader.insideFrame() || (dropped && !framed);
  if (!waiting || connection->frameTimerArmed) return;
  connection->frameTimerArmed = true;
  connection->frameTimer.expires_after(options_.frameTimeout);
  connection->frameTimer.async_wait([this, connection](const boost::system::error_code& error) {
    // A handler queued already when the frame completed finds the timer disarmed or moved on.
    if (error || !connection->frameTimerArmed ||
        connection->frameTimer.expiry() > asio::steady_timer::clock_type::now()) {
      return;
    }
    close(connection, "no complete frame within the frame timeout");
  });
}

void LisServer::handleBytes(const ConnectionPtr& connection, std::size_t count) {
  const auto events = connection->reader.feed(std::string_view(connection->buffer.data(), count));
  bool framed = false, dropped = false;
  for (const FrameEvent& event : events) {
    if (countReached_) break;
    if (event.kind == FrameEvent::kDropped) {
      dropped = true;
      connection->dropped += event.byteCount;
    } else if (event.kind == FrameEvent::kOversize) {
      connection->closing = "frame longer than " + std::to_string(event.byteCount) + " bytes";
      break;
    } else {
      framed = true;
      if (!connection->framed) {
        connection->framed = true;
        connection->firstFrameTimer.cancel();
      }
      logDropped(connection);
      Response response = Respond(event.message, options_.worklist, options_.answering,
                                  connection->peer, connection->subject);
      Json line = {{"event", "message"}, {"peer", connection->peer}};
      if (connection->tls != nullptr) line["subject"] = connection->subject;
      for (auto& field : response.log.items()) line[field.key()] = std::move(field.value());
      log(line);
      if (response.answers.empty()) continue;
      ++messages_;
      countReached_ = options_.count > 0 && messages_ >= options_.count;
      queueAnswers(connection, std::move(response.answers));
    }
  }
  if (connection->closing.empty()) watchFrameTime(connection, framed, dropped);
  write(connection);
  closeWhenAnswered(connection);
  stopWhenAnswered();
}

void LisServer::queueAnswers(const ConnectionPtr& connection, std::vector<std::string> answers) {
  if (options_.delay.count() <= 0) {
    for (std::string& answer : answers) connection->writes.push_back(std::move(answer));
    return;
  }
  ++connection->delayed;
  auto timer = std::make_shared<asio::steady_timer>(io_, options_.delay);
  timer->async_wait([this, connection, timer,
                     answers = std::move(answers)](const boost::system::error_code&) mutable {
    --connection->delayed;
    if (connection->closed) return;
    for (std::string& answer : answers) connection->writes.push_back(std::move(answer));
    write(connection);
    closeWhenAnswered(connection);
    stopWhenAnswered();
  });
}

// A connection to be closed goes once its last answer is written.
void LisServer::closeWhenAnswered(const ConnectionPtr& connection) {
  if (connection->closing.empty() || connection->writing || !connection->writes.empty() ||
      connection->delayed > 0) {
    return;
  }
  close(connection, connection->closing);
}

void LisServer::write(const ConnectionPtr& connection) {
  if (connection->writing || connection->writes.empty() || connection->closed) return;
  connection->writing = true;
  if (connection->tls != nullptr) {
    connection->written = 0;
    asio::post(io_, [this, connection] {
      if (!connection->closed) writeTls(connection);
    });
    return;
  }
  asio::async_write(connection->socket, asio::buffer(connection->writes.front()),
                    [this, connection](const boost::system::error_code& error, std::size_t) {
                      onWritten(connection, error ? error.message() : std::string());
                    });
}

void LisServer::writeTls(const ConnectionPtr& connection) {
  using Step = hl7::link::TlsStream::Step;
  const std::string_view answer = connection->writes.front();
  while (connection->written < answer.size()) {
    std::size_t count = 0;
    const Step step = connection->tls->writeStep(answer.substr(connection->written), count);
    switch (step) {
      case Step::kDone:
        connection->written += count;
        continue;
      case Step::kWantRead:
      case Step::kWantWrite:
        waitThen(connection, step == Step::kWantWrite, &LisServer::writeTls);
        return;
      case Step::kClosed:
      case Step::kFailed:
        break;
    }
    onWritten(connection, connection->tls->error());
    return;
  }
  onWritten(connection, "");
}

void LisServer::onWritten(const ConnectionPtr& connection, const std::string& failure) {
  connection->writing = false;
  if (connection->closed) return;
  connection->writes.pop_front();
  if (!failure.empty()) {
    close(connection, "writing: " + failure);
  } else {
    resumeReading(connection);
    write(connection);
    closeWhenAnswered(connection);
  }
  stopWhenAnswered();
}

void LisServer::resumeReading(const ConnectionPtr& connection) {
  if (!connection->readPaused || countReached_ || !connection->closing.empty()) return;
  if (connection->writes.size() < kMaxWaitingAnswers / 2) {
    connection->readPaused = false;
    read(connection);
  } else {
    pauseReading(connection);
  }
}

void LisServer::close(const ConnectionPtr& connection, const std::string& reason) {
  if (connection->closed) return;
  connection->closed = true;
  connection->timer.cancel();
  connection->frameTimer.cancel();
  connection->firstFrameTimer.cancel();
  if (connection->tls != nullptr) connection->tls->shutdown();
  boost::system::error_code ignored;
  connection->socket.shutdown(tcp::socket::shutdown_both, ignored);
  connection->socket.close(ignored);
  connections_.erase(connection->id);
  const auto fromAddress = peerConnections_.find(connection->address);
  if (fromAddress != peerConnections_.end() && --fromAddress->second == 0) {
    peerConnections_.erase(fromAddress);
  }
  logDropped(connection);
  log({{"event", "disconnected"}, {"peer", connection->peer}, {"reason", reason}});
}

void LisServer::armIdleTimer() {
  if (options_.idle.count() <= 0 || stopped_) return;
  idleTimer_.expires_after(options_.idle);
  idleTimer_.async_wait([this](const boost::system::error_code& error) {
    if (!error) stop("idle");
  });
}

void LisServer::stopWhenAnswered() {
  if (!countReached_ || stopped_) return;
  for (const auto& entry : connections_) {
    if (!entry.second->writes.empty() || entry.second->delayed > 0) return;
  }
  stop(std::to_string(options_.count) + " messages");
}

void LisServer::stop(const std::string& reason) {
  if (stopped_) return;
  stopped_ = true;
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  signals_.cancel(ignored);
  idleTimer_.cancel();
  acceptRetry_.cancel();
  const auto open = connections_;
  for (const auto& entry : open) close(entry.second, "server stopping");
  log({{"event", "stopped"}, {"reason", reason}, {"messages", messages_}});
}

}  // namespace hl7xml_cli
