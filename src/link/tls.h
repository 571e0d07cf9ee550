// The TLS stream over a connected socket (OpenSSL), with a deadline on every call. A failed
// check of a certificate is an error naming its reason, never a fall back to plain text.
#ifndef HL7XML_LINK_TLS_H_
#define HL7XML_LINK_TLS_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "hl7_link_security.h"
#include "link/socket_io.h"

struct ssl_st;

namespace hl7::link {

enum class IoStatus {
  kOk,
  kTimeout,  // the deadline passed first; the stream may be used again
  kClosed,   // the peer ended the stream
  kFailed,   // the stream is broken; error() says why
};

struct IoResult {
  IoStatus status;
  std::size_t count;  // bytes read (readSome) or written (writeAll, all of them when kOk)
};

// A TLS stream: blocking calls, each bounded by its deadline, and the same as single
// non-blocking steps for an event loop, which waits on the socket as a step asks. Never throws;
// does not own its socket.
class TlsStream {
 public:
  enum class Step { kDone, kWantRead, kWantWrite, kClosed, kFailed };

  // A stream on the connected socket (switched to non-blocking mode) whose handshake has not
  // begun; host is the name the client connected to. Null, with error, when none can be made.
  static std::unique_ptr<TlsStream> create(std::shared_ptr<const TlsContext> context,
                                           SocketHandle socket, const std::string& host,
                                           std::string& error);
  ~TlsStream();
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  // The handshake, certificates checked, by the deadline; kOk or the reason in error().
  IoStatus handshake(Deadline deadline);
  Step handshakeStep();
  // What was read or written goes in count; kDone with the bytes moved.
  Step readStep(char* buffer, std::size_t size, std::size_t& count);
  Step writeStep(std::string_view bytes, std::size_t& count);
  // Decrypted bytes wait inside the stream: read them before waiting on the socket.
  bool hasBuffered() const;

  // Writes every byte by the deadline.
  IoResult writeAll(std::string_view bytes, Deadline deadline);
  // Waits for at least one byte by the deadline and reads what has arrived, up to size.
  IoResult readSome(char* buffer, std::size_t size, Deadline deadline);
  // Sends the close notification if it can at once; never waits.
  void shutdown();
  // Why the last call failed or closed, in a sentence naming the reason.
  const std::string& error() const { return error_; }
  // The subject of the peer's verified certificate ("CN=analyzer-01,O=Lab"); empty when the
  // peer showed none.
  const std::string& peerSubject() const { return peerSubject_; }
  // "TLSv1.3" or "TLSv1.2" once the handshake is done.
  std::string protocol() const;

  // For the socket calls of the stream's own transport.
  SocketHandle socket() const { return socket_; }
  std::string& systemError() { return systemError_; }

 private:
  TlsStream(std::shared_ptr<const TlsContext> context, ssl_st* ssl, SocketHandle socket);
  Step failed(int result, const char* during);
  IoStatus waitFor(Step step, Deadline deadline);

  std::shared_ptr<const TlsContext> context_;
  ssl_st* ssl_;
  SocketHandle socket_;
  std::string error_;
  std::string systemError_;
  std::string peerSubject_;
  bool handshakeDone_ = false;
  bool broken_ = false;
};

// A stream made and its handshake done: ready for frames, or null with the reason in error. The
// host is the name connected to (a server's context ignores it).
std::unique_ptr<TlsStream> OpenTls(std::shared_ptr<const TlsContext> context, SocketHandle socket,
                                   const std::string& host, Deadline deadline, std::string& error);

}  // namespace hl7::link

#endif  // HL7XML_LINK_TLS_H_
