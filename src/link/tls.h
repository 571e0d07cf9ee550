// TLS 1.2 and 1.3 over a connected socket (OpenSSL): the settings of each side, a context that
// all connections of one side share, and the TLS stream. A failed check of a certificate is an
// error naming its reason, never a fall back to plain text.
#ifndef HL7XML_LINK_TLS_H_
#define HL7XML_LINK_TLS_H_

#include <memory>
#include <string>
#include <vector>

#include "link/stream.h"

struct ssl_ctx_st;
struct ssl_st;

namespace hl7xml::link {

struct TlsClientSettings {
  std::vector<std::string> caFiles;  // PEM files of the CAs trusted to issue the server's
                                     // certificate; none: the system's own store
  std::string certificateFile;       // this side's certificate chain (PEM), for mutual TLS
  std::string keyFile;               // its unencrypted private key (PEM); with the certificate
  std::string serverName;  // the name (or IP address) the server's certificate must carry;
                           // empty: the host connected to
  bool insecure = false;   // the server's certificate is not checked at all
};

struct TlsServerSettings {
  std::string certificateFile;  // required: the certificate chain (PEM)
  std::string keyFile;          // required: its unencrypted private key (PEM)
  // When any: every client must show a certificate issued by one of these CAs (mutual TLS).
  std::vector<std::string> clientCaFiles;
};

// One side's certificates, keys and rules, loaded once; thread-safe, shared by its streams.
class TlsContext {
 public:
  // Null, with error naming the file and the reason, when a file cannot be loaded or a key does
  // not match its certificate.
  static std::shared_ptr<const TlsContext> ForClient(const TlsClientSettings& settings,
                                                     std::string& error);
  static std::shared_ptr<const TlsContext> ForServer(const TlsServerSettings& settings,
                                                     std::string& error);
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  bool isServer() const { return server_; }
  bool insecure() const { return insecure_; }
  const std::string& serverName() const { return serverName_; }
  ssl_ctx_st* native() const { return context_; }

 private:
  TlsContext(ssl_ctx_st* context, bool server, bool insecure, std::string serverName)
      : context_(context), server_(server), insecure_(insecure), serverName_(std::move(serverName)) {}

  ssl_ctx_st* context_;
  bool server_;
  bool insecure_;
  std::string serverName_;
};

// The warning to log on every connection made with an insecure client context.
std::string InsecureWarning(const std::string& host);

// A TLS stream: the blocking calls of Stream, each bounded by its deadline, and the same as
// single non-blocking steps for an event loop, which waits on the socket as a step asks.
class TlsStream final : public Stream {
 public:
  enum class Step { kDone, kWantRead, kWantWrite, kClosed, kFailed };

  // A stream on the connected socket (switched to non-blocking mode) whose handshake has not
  // begun; host is the name the client connected to. Null, with error, when none can be made.
  static std::unique_ptr<TlsStream> Start(std::shared_ptr<const TlsContext> context,
                                          SocketHandle socket, const std::string& host,
                                          std::string& error);
  ~TlsStream() override;

  // The handshake, certificates checked, by the deadline; kOk or the reason in error().
  IoStatus handshake(Deadline deadline);
  Step handshakeStep();
  // What was read or written goes in count; kDone with the bytes moved.
  Step readStep(char* buffer, std::size_t size, std::size_t& count);
  Step writeStep(std::string_view bytes, std::size_t& count);
  // Decrypted bytes wait inside the stream: read them before waiting on the socket.
  bool hasBuffered() const;

  IoResult writeAll(std::string_view bytes, Deadline deadline) override;
  IoResult readSome(char* buffer, std::size_t size, Deadline deadline) override;
  void shutdown() override;
  const std::string& error() const override { return error_; }
  const std::string& peerSubject() const override { return peerSubject_; }
  bool encrypted() const override { return true; }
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

// Start and handshake in one: the stream ready for frames, or null with the reason in error.
std::unique_ptr<Stream> ConnectTls(std::shared_ptr<const TlsContext> context, SocketHandle socket,
                                   const std::string& host, Deadline deadline, std::string& error);
std::unique_ptr<Stream> AcceptTls(std::shared_ptr<const TlsContext> context, SocketHandle socket,
                                  Deadline deadline, std::string& error);

}  // namespace hl7xml::link

#endif  // HL7XML_LINK_TLS_H_
