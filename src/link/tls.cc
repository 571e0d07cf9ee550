// TLS on OpenSSL. The socket is reached through a BIO of our own, so that sending never raises
// SIGPIPE and the system's reason for a failure is kept; every failure is put in words here.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <mutex>
#include <system_error>

#if defined(_WIN32)
// winsock2.h before windows.h, which would otherwise bring the old winsock.h.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>
// clang-format on
#endif

#include "hl7_link_security.h"
#include "link/socket_io.h"

namespace hl7::link {
namespace {

// ---- The socket BIO ------------------------------------------------------------------------

TlsStream& StreamOf(BIO* bio) { return *static_cast<TlsStream*>(BIO_get_data(bio)); }

// OpenSSL's write callback for the socket. A result of 1 reports the bytes taken. A result of 0
// with the retry flag makes SSL_get_error answer SSL_ERROR_WANT_WRITE, which failed() turns into
// Step::kWantWrite; 0 without the flag is a real failure, for whose reason SendSome is handed the
// stream's systemError().
int BioWrite(BIO* bio, const char* data, size_t size, size_t* written) {
  // A retry flag left by an earlier blocked call would make a real failure look like one to try
  // again.
  BIO_clear_retry_flags(bio);
  TlsStream& stream = StreamOf(bio);
  bool wouldBlock = false;
  const long long sent = SendSome(stream.socket(), data, size, wouldBlock, stream.systemError());
  if (sent >= 0) {
    *written = static_cast<size_t>(sent);
    return 1;
  }
  if (wouldBlock) BIO_set_retry_write(bio);
  return 0;
}

int BioRead(BIO* bio, char* data, size_t size, size_t* read) {
  BIO_clear_retry_flags(bio);
  TlsStream& stream = StreamOf(bio);
  bool wouldBlock = false;
  const long long received =
      ReceiveSome(stream.socket(), data, size, wouldBlock, stream.systemError());
  if (received > 0) {
    *read = static_cast<size_t>(received);
    return 1;
  }
  // Zero received is the end of the peer's data and gets no retry flag; a blocked read does, and
  // becomes Step::kWantRead.
  if (received < 0 && wouldBlock) BIO_set_retry_read(bio);
  return 0;
}

// OpenSSL flushes its BIO during the handshake and takes a result of 0 as a failure. BioWrite
// holds nothing back, so a flush has succeeded as soon as it is asked for.
long BioControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

// Made once for the process; when it could not be made (out of memory), the next call tries
// again instead of keeping TLS broken.
BIO_METHOD* SocketMethod() {
  static std::mutex making;
  static BIO_METHOD* method = nullptr;
  // Held until the callbacks are set, so that no other thread can get a method without them.
  const std::lock_guard<std::mutex> lock(making);
  if (method != nullptr) return method;
  method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "hl7xml socket");
  if (method != nullptr) {
    BIO_meth_set_write_ex(method, BioWrite);
    BIO_meth_set_read_ex(method, BioRead);
    BIO_meth_set_ctrl(method, BioControl);
  }
  return method;
}

// ---- Failures in words ----------------------------------------------------------------------

std::string OpenSslReason(unsigned long code) {
  // Zero is what ERR_peek_error gives for an empty queue.
  if (code == 0) return "unknown reason";
  // A system error (a missing file) carries errno, which OpenSSL has no words for.
  if (ERR_SYSTEM_ERROR(code)) return std::generic_category().message(ERR_GET_REASON(code));
  const char* reason = ERR_reason_error_string(code);
  return reason != nullptr ? reason : "error " + std::to_string(ERR_GET_REASON(code));
}

// The first of the thread's queued OpenSSL errors, then the queue emptied.
std::string TakeOpenSslReason() {
  // The oldest entry is the one nearest the cause; later ones tend to be added by the callers
  // further up. The queue is emptied because SSL_get_error looks at it too, and a leftover entry
  // would distort the next call's result.
  std::string reason = OpenSslReason(ERR_peek_error());
  ERR_clear_error();
  return reason;
}

// Words for an X509_V_ERR code from the chain or name check. The value of whose is put into the
// sentence: X509_V_ERR_CERT_HAS_EXPIRED with "server's" gives "the server's certificate has
// expired".
std::string CertificateCheckReason(long result, const char* whose) {
  const std::string certificate = std::string("the ") + whose + " certificate ";
  switch (result) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
      return certificate +
             "is not issued by a trusted CA (unknown CA: " + X509_verify_cert_error_string(result) +
             ")";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return certificate + "is not for the name connected to (name mismatch)";
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return certificate + "has expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return certificate + "is not valid yet";
    default:
      return certificate + "is refused: " + X509_verify_cert_error_string(result);
  }
}

// The reason of a handshake or record the library refused, from its error queue.
std::string ProtocolReason(unsigned long code, bool server) {
  // Reason numbers are counted per library, so the cases below mean something just for errors of
  // ERR_LIB_SSL.
  if (ERR_GET_LIB(code) != ERR_LIB_SSL) return OpenSslReason(code);
  switch (ERR_GET_REASON(code)) {
    // The first bytes of a plain text peer are read as a TLS record header, where they turn up as
    // a wrong version, an impossible length or an HTTP request.
    case SSL_R_WRONG_VERSION_NUMBER:
    case SSL_R_HTTP_REQUEST:
    case SSL_R_PACKET_LENGTH_TOO_LONG:
    case SSL_R_RECORD_LENGTH_MISMATCH:
    case SSL_R_UNKNOWN_PROTOCOL:
      return "the peer does not speak TLS (plain text?)";
    case SSL_R_UNSUPPORTED_PROTOCOL:
    case SSL_R_NO_PROTOCOLS_AVAILABLE:
    case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
    case SSL_R_VERSION_TOO_LOW:
      return "the two sides share no TLS version, this one taking 1.2 and 1.3 (protocol "
             "version: " +
             OpenSslReason(code) + ")";
    // Seen on the server, which asked for the certificate; the next case is the same situation
    // seen on the client, told by the server's alert.
    case SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE:
      return "the client showed no certificate, which is required here";
    case SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED:
      return "the server requires a client certificate, and none was given";
    // These are alerts sent by the peer about the certificate it was shown. With server true the
    // peer is the client, so the sentence begins "the client refused this side's certificate".
    case SSL_R_SSLV3_ALERT_BAD_CERTIFICATE:
    case SSL_R_TLSV1_ALERT_UNKNOWN_CA:
    case SSL_R_SSLV3_ALERT_CERTIFICATE_EXPIRED:
    case SSL_R_SSLV3_ALERT_CERTIFICATE_UNKNOWN:
    case SSL_R_SSLV3_ALERT_UNSUPPORTED_CERTIFICATE:
    case SSL_R_SSLV3_ALERT_CERTIFICATE_REVOKED:
    case SSL_R_TLSV1_ALERT_ACCESS_DENIED:
      return std::string("the ") + (server ? "client" : "server") + " refused this side's " +
             "certificate (" + OpenSslReason(code) + ")";
    default:
      return OpenSslReason(code);
  }
}

// Tells a connection that ended without a close notification from a real protocol error: OpenSSL
// reports both as SSL_ERROR_SSL, and failed() treats them differently.
bool IsUnexpectedEnd(unsigned long code) {
  return ERR_GET_LIB(code) == ERR_LIB_SSL &&
         ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

// The subject as one line of text, or an empty string when there is no certificate or no memory
// for the BIO. A name stored as O=Lab, CN=analyzer-01 comes out as "CN=analyzer-01,O=Lab".
std::string SubjectOf(const X509* certificate) {
  if (certificate == nullptr) return {};
  BIO* text = BIO_new(BIO_s_mem());
  if (text == nullptr) return {};
  // RFC 2253 (most specific first), control characters escaped, UTF-8 kept as it is.
  X509_NAME_print_ex(text, X509_get_subject_name(certificate), 0,
                     XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  const long size = BIO_get_mem_data(text, &data);
  // The data pointer belongs to the memory BIO, so the text is copied before BIO_free.
  std::string subject(data != nullptr && size > 0 ? data : "", size > 0 ? size : 0);
  BIO_free(text);
  return subject;
}

// ---- Contexts -------------------------------------------------------------------------------

// A key file is never asked for a pass phrase on the console: an encrypted key fails to load.
int RefusePassPhrase(char*, int, int, void*) { return 0; }

// Holds the settings that clients and servers share. The caller owns the context returned; null
// means that error is set.
SSL_CTX* NewContext(bool server, std::string& error) {
  // The streams' socket method is made with the first context: one is there to make streams.
  SSL_CTX* context = SocketMethod() != nullptr
                         ? SSL_CTX_new(server ? TLS_server_method() : TLS_client_method())
                         : nullptr;
  if (context == nullptr) {
    error = "TLS cannot be set up: " + TakeOpenSslReason();
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(context, TLS1_3_VERSION);
  SSL_CTX_set_security_level(context, 2);  // the same everywhere, whatever a system's config
  // Without renegotiation a TLS 1.2 peer cannot start a second handshake, so handshakeDone_ stays
  // true once set.
  SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
  // Partial writes let SSL_write_ex return after one record, with the count that writeAll and
  // event loops advance by. The moving buffer mode lets a blocked write be repeated from another
  // address, as long as the bytes are the same.
  SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_CTX_set_default_passwd_cb(context, RefusePassPhrase);
  return context;
}

// The certificate is loaded before the key, because OpenSSL compares a new key with the
// certificate already in the context. A mismatch can therefore show up as a failed load.
bool LoadOwnCertificate(SSL_CTX* context, const std::string& certificateFile,
                        const std::string& keyFile, std::string& error) {
  if (SSL_CTX_use_certificate_chain_file(context, certificateFile.c_str()) != 1) {
    error = "TLS certificate " + certificateFile + ": " + TakeOpenSslReason();
    return false;
  }
  const bool loaded = SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) == 1;
  // Read before SSL_CTX_check_private_key, which can queue errors of its own. Peeking leaves the
  // entry in place, and the queue is cleared at the end on both the good and the bad path.
  const unsigned long code = ERR_peek_error();
  // A key of another type than the certificate can load without complaint, so a successful load is
  // still checked.
  const bool mismatch = loaded ? SSL_CTX_check_private_key(context) != 1
                               : ERR_GET_REASON(code) == X509_R_KEY_VALUES_MISMATCH;
  if (mismatch) {
    error = "TLS key " + keyFile + " does not belong to the certificate " + certificateFile;
  } else if (!loaded) {
    error = "TLS key " + keyFile + ": " + OpenSslReason(code) + " (an unencrypted PEM key)";
  }
  ERR_clear_error();
  return loaded && !mismatch;
}

// Each call adds to the context's one trust store, so the files add up. An empty list succeeds
// with no CA loaded; both callers test for that before they call.
bool LoadCaFiles(SSL_CTX* context, const std::vector<std::string>& files, std::string& error) {
  for (const std::string& file : files) {
    if (SSL_CTX_load_verify_locations(context, file.c_str(), nullptr) != 1) {
      error = "TLS CA file " + file + ": " + TakeOpenSslReason();
      return false;
    }
  }
  return true;
}

// The client CAs named to clients in the handshake, so that one holding several certificates
// shows the right one.
bool NameClientCas(SSL_CTX* context, const std::vector<std::string>& files, std::string& error) {
  // The stack is owned here until SSL_CTX_set_client_CA_list takes it over, so the failure path
  // frees it together with the names in it.
  STACK_OF(X509_NAME)* names = sk_X509_NAME_new_null();
  for (const std::string& file : files) {
    if (names == nullptr || SSL_add_file_cert_subjects_to_stack(names, file.c_str()) != 1) {
      error = "TLS client CA file " + file + ": " + TakeOpenSslReason();
      sk_X509_NAME_pop_free(names, X509_NAME_free);
      return false;
    }
  }
  SSL_CTX_set_client_CA_list(context, names);
  return true;
}

// The CAs that the system trusts: OpenSSL's default places; on Windows, which has none of
// those, the certificates of its own "ROOT" store.
void TrustSystemCas(SSL_CTX* context) {
  SSL_CTX_set_default_verify_paths(context);
#if defined(_WIN32)
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (store == nullptr) return;
  X509_STORE* trusted = SSL_CTX_get_cert_store(context);
  PCCERT_CONTEXT entry = nullptr;
  // CertEnumCertificatesInStore frees the entry passed in and returns the next, so the loop that
  // runs to null leaves none behind. Leaving it early would need the current entry to be freed.
  while ((entry = CertEnumCertificatesInStore(store, entry)) != nullptr) {
    // d2i_X509 moves the pointer it is given past the bytes read, hence the copy of pbCertEncoded.
    const unsigned char* der = entry->pbCertEncoded;
    X509* certificate = d2i_X509(nullptr, &der, static_cast<long>(entry->cbCertEncoded));
    // The store takes a reference of its own, so this one is released right after. X509_free
    // accepts null, which covers an entry that could not be parsed.
    if (certificate != nullptr) X509_STORE_add_cert(trusted, certificate);
    X509_free(certificate);
  }
  CertCloseStore(store, 0);
#endif
  // A missing default file or an unreadable entry is passed over here. Its queued error must not
  // appear later as the reason for something else.
  ERR_clear_error();
}

// Frees a half set up context on every early return of forClient and forServer; release() ends
// that ownership when the TlsContext takes the pointer.
struct ContextFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using ContextPtr = std::unique_ptr<SSL_CTX, ContextFree>;

}  // namespace

// ---- TlsContext ---------------------------------------------------------------------------

std::shared_ptr<const TlsContext> TlsContext::forClient(const TlsClientSettings& settings,
                                                        std::string* errorText) {
  // Lets the rest of the function write its reason without testing for a null errorText.
  std::string ignored;
  std::string& error = errorText != nullptr ? *errorText : ignored;
  // True when exactly one of the two is given; both or neither is accepted.
  if (settings.certificateFile.empty() != settings.keyFile.empty()) {
    error = "a TLS client certificate needs its key, and a key its certificate";
    return nullptr;
  }
  ContextPtr context(NewContext(false, error));
  if (context == nullptr) return nullptr;
  // With SSL_VERIFY_NONE the handshake goes on whatever the check of the server finds, so no CA is
  // loaded. A client certificate is still loaded below.
  if (settings.insecure) {
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
  } else {
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    if (settings.caFiles.empty()) {
      TrustSystemCas(context.get());
    } else if (!LoadCaFiles(context.get(), settings.caFiles, error)) {
      return nullptr;
    }
  }
  if (!settings.certificateFile.empty() &&
      !LoadOwnCertificate(context.get(), settings.certificateFile, settings.keyFile, error)) {
    return nullptr;
  }
  return std::shared_ptr<const TlsContext>(
      new TlsContext(context.release(), false, settings.insecure, settings.serverName));
}

std::shared_ptr<const TlsContext> TlsContext::forServer(const TlsServerSettings& settings,
                                                        std::string* errorText) {
  std::string ignored;
  std::string& error = errorText != nullptr ? *errorText : ignored;
  if (settings.certificateFile.empty() || settings.keyFile.empty()) {
    error = "a TLS server needs its certificate and its key";
    return nullptr;
  }
  ContextPtr context(NewContext(true, error));
  if (context == nullptr) return nullptr;
  if (!LoadOwnCertificate(context.get(), settings.certificateFile, settings.keyFile, error)) {
    return nullptr;
  }
  // Without client CA files the context keeps OpenSSL's default and asks clients for no
  // certificate. With them, a client that shows none fails the handshake.
  if (!settings.clientCaFiles.empty()) {
    if (!LoadCaFiles(context.get(), settings.clientCaFiles, error) ||
        !NameClientCas(context.get(), settings.clientCaFiles, error)) {
      return nullptr;
    }
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  }
  return std::shared_ptr<const TlsContext>(new TlsContext(context.release(), true, false, {}));
}

TlsContext::TlsContext(ssl_ctx_st* context, bool server, bool insecure, std::string serverName)
    : context_(context), server_(server), insecure_(insecure), serverName_(std::move(serverName)) {}

// Runs when the last shared_ptr goes. Each stream holds one, so a context outlives the streams
// made from it.
TlsContext::~TlsContext() { SSL_CTX_free(context_); }

std::string InsecureWarning(const std::string& target) {
  return "warning: the TLS certificate of " + target +
         " is not checked (insecure): anyone on the way can read and change what is sent";
}

// ---- TlsStream ------------------------------------------------------------------------------

std::unique_ptr<TlsStream> TlsStream::create(std::shared_ptr<const TlsContext> context,
                                             SocketHandle socket, const std::string& host,
                                             std::string* errorText) {
  std::string ignored;
  std::string& error = errorText != nullptr ? *errorText : ignored;
  ERR_clear_error();
  if (!SetNonBlocking(socket, error)) {
    error = "TLS: the socket: " + error;
    return nullptr;
  }
  BIO_METHOD* method = SocketMethod();
  SSL* ssl = method != nullptr ? SSL_new(context->native()) : nullptr;
  BIO* bio = ssl != nullptr ? BIO_new(method) : nullptr;
  // One test covers three failures, since a null method leaves ssl null and a null ssl leaves bio
  // null. SSL_free accepts null.
  if (bio == nullptr) {
    SSL_free(ssl);
    error = "TLS cannot be set up: " + TakeOpenSslReason();
    return nullptr;
  }
  // From here the stream owns ssl, so the early returns below free it through the destructor.
  std::unique_ptr<TlsStream> stream(new TlsStream(std::move(context), ssl, socket));
  // The BIO keeps a plain pointer to the stream, which StreamOf reads back. It stays valid because
  // the stream lives on the heap at a fixed address and its destructor frees the SSL along with
  // the BIO.
  BIO_set_data(bio, stream.get());
  // OpenSSL refuses reads and writes on a BIO that is not marked as initialized.
  BIO_set_init(bio, 1);
  SSL_set_bio(ssl, bio, bio);  // the SSL owns the BIO now
  if (stream->context_->isServer()) {
    SSL_set_accept_state(ssl);
    return stream;
  }
  SSL_set_connect_state(ssl);
  // A configured server name wins over the name connected to: with host "analyzer-01" and
  // serverName "gateway", the certificate must be for "gateway".
  const std::string& wanted =
      stream->context_->serverName().empty() ? host : stream->context_->serverName();
  if (wanted.empty()) {  // OpenSSL would then check no name at all
    error = "TLS: no server name to check the server's certificate against";
    return nullptr;
  }
  // An IP address is checked against the certificate's addresses, a name against its names
  // (and sent for the server to choose its certificate by).
  X509_VERIFY_PARAM* check = SSL_get0_param(ssl);
  // Doubles as the test for an IP address: it fails for anything else, and the error that leaves
  // behind is cleared before the name is set.
  if (X509_VERIFY_PARAM_set1_ip_asc(check, wanted.c_str()) != 1) {
    ERR_clear_error();
    // A wildcard must fill a whole label: "*.lab.example" can match, "a*.lab.example" cannot.
    X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set1_host(ssl, wanted.c_str()) != 1 ||
        SSL_set_tlsext_host_name(ssl, wanted.c_str()) != 1) {
      error = "TLS: " + wanted + " cannot be checked as a server name: " + TakeOpenSslReason();
      return nullptr;
    }
  }
  return stream;
}

TlsStream::TlsStream(std::shared_ptr<const TlsContext> context, ssl_st* ssl, SocketHandle socket)
    : context_(std::move(context)), ssl_(ssl), socket_(socket) {}

TlsStream::~TlsStream() { SSL_free(ssl_); }

// Sorts an unsuccessful OpenSSL result into a step. The two want results leave error_ and broken_
// as they are, so the same call can be repeated; the closed results set error_, and what remains
// also sets broken_, which ends the stream.
TlsStream::Step TlsStream::failed(int result, const char* during) {
  const int kind = SSL_get_error(ssl_, result);
  if (kind == SSL_ERROR_WANT_READ) return Step::kWantRead;
  if (kind == SSL_ERROR_WANT_WRITE) return Step::kWantWrite;
  if (kind == SSL_ERROR_ZERO_RETURN) {
    error_ = "the peer closed the TLS connection";
    ERR_clear_error();
    return Step::kClosed;
  }
  const unsigned long code = ERR_peek_error();
  const bool server = context_->isServer();
  std::string reason;
  // After the handshake, an end that the library reports this way counts as closed. During the
  // handshake it is a failure and goes on to the reasons below.
  if (kind == SSL_ERROR_SSL && IsUnexpectedEnd(code) && handshakeDone_) {
    error_ = "the peer closed the connection";
    ERR_clear_error();
    return Step::kClosed;
  }
  // An insecure client checks nothing, so a check's result is no reason there.
  const long check = context_->insecure() ? X509_V_OK : SSL_get_verify_result(ssl_);
  // The check's own result is asked first, because it says what was wrong with the certificate,
  // while the error queue just says that verification failed.
  if (kind == SSL_ERROR_SSL && check != X509_V_OK) {
    reason = CertificateCheckReason(check, server ? "client's" : "server's");
  } else if (kind == SSL_ERROR_SSL && !IsUnexpectedEnd(code)) {
    reason = ProtocolReason(code, server);
  } else if (!systemError_.empty()) {
    reason = systemError_;
  } else {
    reason = handshakeDone_ ? "the peer closed the connection"
                            : "the peer closed the connection during the handshake";
  }
  ERR_clear_error();
  broken_ = true;
  error_ = std::string("TLS ") + during + " failed: " + reason;
  return Step::kFailed;
}

// Can be called again after each want result, and answers kDone at once when the handshake is
// over.
TlsStream::Step TlsStream::handshakeStep() {
  if (broken_) return Step::kFailed;
  if (handshakeDone_) return Step::kDone;
  ERR_clear_error();
  const int result = SSL_do_handshake(ssl_);
  if (result != 1) return failed(result, "handshake");
  handshakeDone_ = true;
  // The certificate is borrowed from ssl_ and must not be freed here. SubjectOf turns a missing
  // one into an empty subject.
  peerSubject_ = SubjectOf(SSL_get0_peer_certificate(ssl_));
  return Step::kDone;
}

TlsStream::Step TlsStream::readStep(char* buffer, std::size_t size, std::size_t& count) {
  count = 0;
  if (broken_) return Step::kFailed;
  ERR_clear_error();
  const int result = SSL_read_ex(ssl_, buffer, size, &count);
  return result == 1 ? Step::kDone : failed(result, "receiving");
}

TlsStream::Step TlsStream::writeStep(std::string_view bytes, std::size_t& count) {
  count = 0;
  if (broken_) return Step::kFailed;
  if (bytes.empty()) return Step::kDone;
  ERR_clear_error();
  const int result = SSL_write_ex(ssl_, bytes.data(), bytes.size(), &count);
  if (result == 1) return Step::kDone;
  // SSL_ERROR_SYSCALL means that the socket failed, not the protocol, so the peer's alert may
  // still be waiting to be read.
  if (SSL_get_error(ssl_, result) == SSL_ERROR_SYSCALL) explainFailedWrite();
  return failed(result, "sending");
}

// A peer that refuses this side once its handshake is over (TLS 1.3 checks the client's
// certificate then) sends an alert and closes; a write that races the close fails on the reset.
// The alert, when it came, names the reason; nothing is taken from the stream.
void TlsStream::explainFailedWrite() {
  // The peek reads through BioRead, which hands the same string to ReceiveSome, so the reason of
  // the write is kept aside first.
  const std::string systemError = systemError_;
  char byte = 0;
  std::size_t count = 0;
  ERR_clear_error();
  const int result = SSL_peek_ex(ssl_, &byte, 1, &count);
  const unsigned long code = ERR_peek_error();
  // Only a protocol error of the SSL library counts as an alert here; a blocked read, an
  // unexpected end or another socket error leaves the write's own reason standing.
  const bool alert = result != 1 && SSL_get_error(ssl_, result) == SSL_ERROR_SSL &&
                     ERR_GET_LIB(code) == ERR_LIB_SSL && !IsUnexpectedEnd(code);
  ERR_clear_error();
  // The words travel in systemError_ because the queue has just been emptied: failed() then finds
  // no protocol error and falls through to this string.
  systemError_ = alert ? ProtocolReason(code, context_->isServer()) : systemError;
}

// A record of 16384 bytes read with a 4096 byte buffer leaves 12288 here, and the socket does not
// turn readable for them.
bool TlsStream::hasBuffered() const { return SSL_pending(ssl_) > 0; }

// Translates a step into a status, waiting on the socket for the two want steps. For those, kOk
// means that the socket is ready and the step is to be repeated, not that it is done.
IoStatus TlsStream::waitFor(Step step, Deadline deadline) {
  switch (step) {
    case Step::kDone:
      return IoStatus::kOk;
    case Step::kClosed:
      return IoStatus::kClosed;
    case Step::kFailed:
      return IoStatus::kFailed;
    case Step::kWantRead:
    case Step::kWantWrite:
      break;
  }
  std::string reason;
  // The direction comes from the step and not from the caller: a TLS read may have to send first,
  // and a write may have to receive.
  switch (WaitFor(socket_, step == Step::kWantWrite, deadline, reason)) {
    case Readiness::kReady:
      return IoStatus::kOk;
    // broken_ stays unset, so the handshake or transfer can be taken up again with a new deadline.
    case Readiness::kTimeout:
      error_ = handshakeDone_ ? "timed out" : "TLS handshake timed out";
      return IoStatus::kTimeout;
    case Readiness::kFailed:
      break;
  }
  broken_ = true;
  error_ = "waiting on the socket: " + reason;
  return IoStatus::kFailed;
}

IoStatus TlsStream::handshake(Deadline deadline) {
  for (;;) {
    const Step step = handshakeStep();
    if (step == Step::kDone) return IoStatus::kOk;
    // A closed stream is an ordinary end later on, but here no session exists yet, so it becomes a
    // failure and the stream is marked broken.
    if (step == Step::kClosed) {  // a close notification in place of the handshake
      broken_ = true;
      error_ = "TLS handshake failed: the peer closed the connection during the handshake";
      return IoStatus::kFailed;
    }
    const IoStatus waited = waitFor(step, deadline);
    if (waited != IoStatus::kOk) return waited;
  }
}

// After a timeout, a further write must start with the bytes from count on: OpenSSL may already
// hold an encrypted record of them and refuses a retry with less data.
IoResult TlsStream::writeAll(std::string_view bytes, Deadline deadline) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    std::size_t count = 0;
    const Step step = writeStep(bytes.substr(written), count);
    // With the default record size, 40000 bytes go out as 16384, 16384 and 7232, each step adding
    // its part.
    written += count;
    if (step == Step::kDone) continue;
    const IoStatus waited = waitFor(step, deadline);
    if (waited != IoStatus::kOk) return {waited, written};
  }
  return {IoStatus::kOk, written};
}

IoResult TlsStream::readSome(char* buffer, std::size_t size, Deadline deadline) {
  for (;;) {
    std::size_t count = 0;
    const Step step = readStep(buffer, size, count);
    if (step == Step::kDone) return {IoStatus::kOk, count};
    // A readable socket need not bring application bytes: part of a record or a TLS 1.3 session
    // ticket gives kWantRead again, and the loop goes on under the same deadline.
    const IoStatus waited = waitFor(step, deadline);
    if (waited != IoStatus::kOk) return {waited, 0};
  }
}

void TlsStream::shutdown() {
  // After a fatal error OpenSSL must not send the close notification.
  if (broken_ || !handshakeDone_) return;
  ERR_clear_error();
  // The result is ignored: 0 just means that the peer's own notification has not come yet, and a
  // socket without room is not waited for.
  SSL_shutdown(ssl_);
  ERR_clear_error();
}

std::string TlsStream::protocol() const { return handshakeDone_ ? SSL_get_version(ssl_) : ""; }

// Joins create() and handshake() for blocking callers. A timeout gives null as well, so a stream
// returned from here has finished its handshake. The socket stays the caller's to close in either
// case.
std::unique_ptr<TlsStream> TlsStream::open(std::shared_ptr<const TlsContext> context,
                                           SocketHandle socket, const std::string& host,
                                           Deadline deadline, std::string* error) {
  std::unique_ptr<TlsStream> stream = create(std::move(context), socket, host, error);
  if (stream == nullptr) return nullptr;
  if (stream->handshake(deadline) != IoStatus::kOk) {
    // Copied out before the return, since error() refers to a string inside the stream that is
    // about to be destroyed.
    if (error != nullptr) *error = stream->error();
    return nullptr;
  }
  return stream;
}

}  // namespace hl7::link
