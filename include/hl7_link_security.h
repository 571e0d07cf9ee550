// hl7::link security: TLS for the link (1.2 and 1.3, OpenSSL) and who may connect to a
// receiver. A client or a receiver given a TlsContext speaks TLS on every connection; without
// one it speaks plain MLLP.
//
// Nothing here throws: a failure is a null or false result with the reason in a text.
#ifndef HL7XML_HL7_LINK_SECURITY_H_
#define HL7XML_HL7_LINK_SECURITY_H_

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HL7XML.h"  // HL7XML_API

struct ssl_ctx_st;
struct ssl_st;

namespace hl7 {
namespace link {

// --- TLS --------------------------------------------------------------------------------------

struct TlsClientSettings {
  std::vector<std::string> caFiles;  // PEM files of the CAs trusted to issue the server's
                                     // certificate; none: those the system trusts (on
                                     // Windows its "ROOT" store)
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

// One side's certificates, keys and rules, loaded once; thread-safe, shared by its connections.
class HL7XML_API TlsContext {
 public:
  // Null, with *error naming the file and the reason, when a file cannot be loaded or a key
  // does not match its certificate.
  static std::shared_ptr<const TlsContext> forClient(const TlsClientSettings& settings,
                                                     std::string* error);
  static std::shared_ptr<const TlsContext> forServer(const TlsServerSettings& settings,
                                                     std::string* error);
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  bool isServer() const { return server_; }
  bool insecure() const { return insecure_; }
  const std::string& serverName() const { return serverName_; }
  ssl_ctx_st* native() const { return context_; }  // OpenSSL's SSL_CTX

 private:
  TlsContext(ssl_ctx_st* context, bool server, bool insecure, std::string serverName);

  ssl_ctx_st* context_;
  bool server_;
  bool insecure_;
  std::string serverName_;
};

// The warning for the log on every connection made with an insecure client context.
HL7XML_API std::string InsecureWarning(const std::string& target);

// --- The TLS connection ----------------------------------------------------------------------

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

// A TLS connection on a connected socket: blocking calls, each bounded by its deadline, and the
// same as single non-blocking steps for an event loop, which waits on the socket as a step asks
// (kWantRead, kWantWrite) and reads while hasBuffered(). Socket::startTls uses the blocking
// calls. Does not own its socket.
class HL7XML_API TlsStream {
 public:
  enum class Step { kDone, kWantRead, kWantWrite, kClosed, kFailed };

  using Deadline = std::chrono::steady_clock::time_point;

  // A stream on the connected socket (a SOCKET on Windows, a descriptor elsewhere; switched to
  // non-blocking mode) whose handshake has not begun; host is the name the client connected to
  // (a server's context ignores it). Null, with *error, when none can be made.
  static std::unique_ptr<TlsStream> create(std::shared_ptr<const TlsContext> context,
                                           std::intptr_t socket, const std::string& host,
                                           std::string* error);
  // The same with its handshake done by the deadline: ready for frames, or null with *error
  // naming the reason.
  static std::unique_ptr<TlsStream> open(std::shared_ptr<const TlsContext> context,
                                         std::intptr_t socket, const std::string& host,
                                         Deadline deadline, std::string* error);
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
  // The subject of the peer's verified certificate ("CN=analyzer-01,O=Lab"; not verified by
  // an insecure client); empty when the peer showed none.
  const std::string& peerSubject() const { return peerSubject_; }
  // "TLSv1.3" or "TLSv1.2" once the handshake is done.
  std::string protocol() const;

  // For the stream's own socket calls (OpenSSL's transport).
  std::intptr_t socket() const { return socket_; }
  std::string& systemError() { return systemError_; }

 private:
  TlsStream(std::shared_ptr<const TlsContext> context, ssl_st* ssl, std::intptr_t socket);
  Step failed(int result, const char* during);
  void explainFailedWrite();
  IoStatus waitFor(Step step, Deadline deadline);

  std::shared_ptr<const TlsContext> context_;
  ssl_st* ssl_;
  std::intptr_t socket_;
  std::string error_;
  std::string systemError_;
  std::string peerSubject_;
  bool handshakeDone_ = false;
  bool broken_ = false;
};

// --- Who may connect --------------------------------------------------------------------------

// An IPv4 address is kept as its IPv4-mapped IPv6 form (::ffff:a.b.c.d), so that a peer seen on
// a dual-stack socket matches the IPv4 rules.
struct HL7XML_API IpAddress {
  std::array<std::uint8_t, 16> bytes{};

  // "192.0.2.7", "2001:db8::1", "[::1]", "fe80::1%eth0" (the zone is ignored); none otherwise.
  static std::optional<IpAddress> parse(std::string_view text);
  bool isV4() const;
};

// One allowed range: an address and the count of its leading bits that must match.
struct HL7XML_API AddressRange {
  IpAddress address;
  int bits = 128;  // of the IPv6 form: an IPv4 /24 is 96 + 24

  bool contains(const IpAddress& peer) const;
};

// The peer addresses a receiver admits (listen --allow); an empty list admits everyone.
class HL7XML_API AddressAllowList {
 public:
  // Adds "ADDRESS" or "ADDRESS/BITS" (0-32 for IPv4, 0-128 for IPv6); false, with *error
  // naming the text, when it is not one or has bits set past the prefix (10.1.2.3/8).
  bool add(std::string_view rule, std::string* error);
  bool empty() const { return ranges_.empty(); }
  // The peer's address as text; one that is no address is refused by a non-empty list.
  bool admits(std::string_view peerAddress) const;

 private:
  std::vector<AddressRange> ranges_;
};

// The certificate subjects a receiver admits (listen --allow-subject); empty admits everyone.
class HL7XML_API SubjectAllowList {
 public:
  // False, with *error, for an empty text, which every subject holds.
  bool add(std::string text, std::string* error);
  bool empty() const { return texts_.empty(); }
  // True when the subject ("CN=analyzer-01,O=Lab") holds one of the texts (exactly, case and
  // all); an empty subject (no certificate) is refused by a non-empty list.
  bool admits(std::string_view subject) const;

 private:
  std::vector<std::string> texts_;
};

}  // namespace link
}  // namespace hl7

#endif  // HL7XML_HL7_LINK_SECURITY_H_
