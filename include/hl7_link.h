// hl7::link: the MLLP link a host needs to talk to a LIS — the frame, a socket with a time limit
// on every step, and a client that sends one message and waits for its own answer.
//
// Nothing here throws: a failure is a false or empty result with the reason in a text.
#ifndef HL7XML_HL7_LINK_H_
#define HL7XML_HL7_LINK_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HL7XML.h"  // HL7XML_API
#include "hl7_message.h"

namespace hl7 {
namespace link {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kDefaultMaxFrame = std::size_t{1024} * 1024;

// --- The MLLP frame: 0x0B, message, 0x1C 0x0D ----------------------------------------------

constexpr char kStartBlock = '\x0b';
constexpr char kEndBlock = '\x1c';

// The message with the frame around it (hl7::framed); a message that already has one, white
// space before its start block aside, is returned as it is. Throws std::bad_alloc when memory
// runs out.
HL7XML_API std::string Framed(std::string_view message);
// The message without its frame, if it has one (white space before the start block aside): the
// frame and a byte order mark dropped as hl7::withoutFrame drops them, up to the last end block.
// A stream is cut into frames by FrameReader, which ends each at its first end block.
HL7XML_API std::string Unframed(std::string_view message);
HL7XML_API std::string_view UnframedView(std::string_view message);  // the same, in place
// The bytes for a reader: the frame's control bytes as <VB> <EB>, each segment on its own
// line after the indent.
HL7XML_API std::string Legible(std::string_view bytes, std::string_view indent);
// The text without the UTF-8 byte order mark that a file or a sender may put before a message
// (before the frame or inside it); it is no part of the message.
HL7XML_API std::string_view WithoutByteOrderMark(std::string_view text);
// True when the text begins with a start block, leading white space aside.
HL7XML_API bool HasFrame(std::string_view text);

// What the reader found in the bytes it was given.
struct FrameEvent {
  enum Kind { kFrame, kDropped, kOversize } kind;
  std::string message;    // kFrame: the message without its frame
  std::size_t byteCount;  // kDropped: bytes outside a frame; kOversize: the limit exceeded
};

// Splits a byte stream into frames; a frame may arrive in pieces and several in one piece.
// Bytes outside a frame are dropped and reported; a start block inside a frame drops the frame
// so far. A frame longer than maxFrame bytes is reported once, after which the reader takes no
// more bytes (the connection is to be closed).
class HL7XML_API FrameReader {
 public:
  explicit FrameReader(std::size_t maxFrame = kDefaultMaxFrame) : maxFrame_(maxFrame) {}

  std::vector<FrameEvent> feed(std::string_view bytes);
  bool overflowed() const { return overflowed_; }
  bool insideFrame() const { return inFrame_; }  // a frame has begun and not ended
  std::size_t maxFrame() const { return maxFrame_; }

 private:
  void reportDropped(std::vector<FrameEvent>& events);

  std::size_t maxFrame_;
  std::string frame_;
  bool inFrame_ = false;
  bool afterEnd_ = false;  // the CR that follows an end block is part of the frame
  bool overflowed_ = false;
  std::size_t dropped_ = 0;
};

// The current UTC time as 2026-01-31T12:00:00.000Z, as the outbox and the receiver's store
// write it (and a host's log may, to match them).
HL7XML_API std::string UtcTimestamp();

// --- Addresses --------------------------------------------------------------------------------

// HOST:PORT, the host a name, an IPv4 address or an IPv6 address in brackets ("[::1]:2575").
struct HL7XML_API Endpoint {
  std::string host;  // without the brackets
  int port = 0;

  // Nothing, with *error naming the text, unless it is HOST:PORT with a port from lowestPort to
  // 65535.
  static std::optional<Endpoint> parse(std::string_view text, std::string* error = nullptr,
                                       int lowestPort = 1);
  std::string toString() const;  // brackets around an IPv6 address
};

// The port of a text of decimal digits from lowest to 65535, or nothing with *error.
HL7XML_API std::optional<int> ParsePort(std::string_view text, int lowest,
                                        std::string* error = nullptr);

// --- A stream socket, POSIX or Winsock --------------------------------------------------------

class TlsContext;  // hl7_link_security.h
class TlsStream;

// A connected TCP socket whose every wait ends at a deadline. Owns its descriptor.
class HL7XML_API Socket {
 public:
  Socket();
  explicit Socket(std::intptr_t handle);  // takes a connected socket over
  ~Socket();
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Connects to the first address of host that answers, all within the timeout ("localhost"
  // tries IPv6 and IPv4). False with *error on failure or timeout.
  bool connect(const std::string& host, int port, std::chrono::milliseconds timeout,
               std::string* error);
  // All the bytes written by the deadline, or false with *error (*timedOut for a timeout).
  bool sendAll(std::string_view bytes, Clock::time_point deadline, std::string* error,
               bool* timedOut = nullptr);
  // Waits for bytes until the deadline: their count, 0 when the peer closed the connection, -1
  // with *error on failure or timeout (*timedOut set for the latter).
  long receiveSome(char* buffer, std::size_t size, Clock::time_point deadline, std::string* error,
                   bool* timedOut = nullptr);
  void close();  // shuts both directions down first
  bool isOpen() const { return handle_ != kClosed; }
  std::intptr_t handle() const { return handle_; }

  // From now on the connection speaks TLS: the handshake, as a client of host or as a server
  // (by the context's side), within the deadline. False with *error naming the reason, and the
  // socket closed: never a fall back to plain text. sendAll and receiveSome then go through TLS.
  bool startTls(std::shared_ptr<const TlsContext> context, const std::string& host,
                Clock::time_point deadline, std::string* error);
  bool encrypted() const { return tls_ != nullptr; }
  // The subject of the peer's verified certificate ("CN=analyzer-01,O=Lab"); empty when plain
  // or when the peer showed none.
  std::string peerSubject() const;

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;
  std::unique_ptr<TlsStream> tls_;
};

// --- The client -------------------------------------------------------------------------------

// A frame that came while an answer was awaited and was not it.
struct IgnoredFrame {
  std::string type;       // MSH-9 ("ACK^R01"); empty for a frame that is no message
  std::string controlId;  // its MSA-2
  std::string code;       // its MSA-1
  std::string error;      // why it is no message
};

// What became of one message sent.
struct Answer {
  enum Status {
    kAccepted,  // MSA-1 AA or CA
    kError,     // AE, CE or any other code
    kRejected,  // AR or CR
    kNone,      // no answer: transport failure, closed connection or timeout (see error)
  };
  Status status = kNone;
  std::string message;      // the answer without its frame (ER7, or XML as received)
  std::string er7;          // the same in ER7
  std::string type;         // MSH-9 as two components ("ACK^R01"; "ACK^" for a plain ACK)
  std::string code;         // MSA-1
  std::string controlId;    // MSA-2, the MSH-10 sent
  std::string textMessage;  // MSA-3
  std::vector<IgnoredFrame> ignored;
  int attempts = 0;  // sends of the message
  bool timedOut = false;
  std::string error;  // kNone: why
};

// A received frame read once through the message model.
struct HL7XML_API ReceivedFrame {
  std::string message;  // as received, without frame and leading white space
  std::string er7;      // the message in ER7 (an XML message encoded)
  std::string type;     // MSH-9.1 ^ MSH-9.2 ("ACK^" for a plain ACK)
  std::optional<Message> parsed;
  std::string error;  // without parsed: why the frame is no HL7 message

  static ReceivedFrame read(std::string_view frame);
  // The same of an ER7 message's MSH segment alone (what a sender needs of its own message).
  static ReceivedFrame readHeader(std::string_view message);
  bool isXml() const { return !message.empty() && message.front() == '<'; }
  // The value at a path ("MSA-2", "QRD-8") as written; "" when absent or no message. Throws
  // std::bad_alloc when memory runs out, never taking that for an absent value.
  std::string value(std::string_view path) const;
};

// The MSH-10 of a message to be sent (framed or not, ER7 or XML); empty for no message.
HL7XML_API std::string ControlIdOf(std::string_view message);
// MSH-9 of a message as two components ("QRY^Q02", "ACK^" for a plain ACK).
HL7XML_API std::string TypeOf(std::string_view message);
// True when the frame answers the message whose MSH-10 is controlId: an acknowledgment (MSH-9.1
// ACK, any trigger), or for a query (sentType QRY^Q02) also a QCK^Q02, whose MSA-2 is controlId.
HL7XML_API bool IsAnswer(const ReceivedFrame& frame, const std::string& controlId,
                         const std::string& sentType);
// AA/CA accepted, AR/CR rejected, anything else an error.
HL7XML_API Answer::Status StatusOf(const std::string& code);

// One MLLP connection to a LIS, used for one message at a time. Every wait is bounded by the
// timeout. The connection is opened on the first send when it is not open.
class HL7XML_API Client {
 public:
  Client(std::string host, int port, std::chrono::milliseconds timeout,
         std::size_t maxFrame = kDefaultMaxFrame);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connect(std::string* error);
  void close();
  bool isOpen() const { return socket_.isOpen(); }
  // Every connection from now on speaks TLS with this context (null: plain MLLP).
  void setTls(std::shared_ptr<const TlsContext> context) { tls_ = std::move(context); }
  // Called with a warning to log on every connection that has one (an insecure TLS context).
  void setWarning(std::function<void(const std::string& warning)> warning) {
    warning_ = std::move(warning);
  }
  // The subject of the server's verified certificate; empty when plain.
  std::string peerSubject() const { return socket_.peerSubject(); }

  // Sends the message (framed when it has no frame) and waits for its answer. After a failure
  // without an answer the connection is closed; with retries, the message is then sent again on
  // a new connection up to that many times (counted in attempts and reconnects()).
  Answer send(std::string_view message, int retries = 0);

  // The parts of send, for exchanges of several messages (a query).
  bool write(std::string_view message, std::string* error);
  // The next frame within the deadline, or nothing with *error (*timedOut for a timeout). A
  // transport failure closes the connection.
  std::optional<std::string> receive(Clock::time_point deadline, std::string* error,
                                     bool* timedOut = nullptr);
  // Receives until isAnswer holds for a frame, which it returns; other frames are appended to
  // ignored. Nothing, with *error, when the deadline passes or the connection fails first.
  std::optional<ReceivedFrame> await(const std::function<bool(const ReceivedFrame&)>& isAnswer,
                                     Clock::time_point deadline, std::vector<IgnoredFrame>& ignored,
                                     std::string* error, bool* timedOut = nullptr);

  std::chrono::milliseconds timeout() const { return timeout_; }
  void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
  int reconnects() const { return reconnects_; }  // connections opened after the first
  // Called with "-->" or "<--" and the framed bytes of every message sent and received.
  void setTrace(std::function<void(const char* direction, std::string_view bytes)> trace) {
    trace_ = std::move(trace);
  }
  // Called with the reason before each resend.
  void setRetryNotice(std::function<void(const std::string& reason)> notice) {
    retryNotice_ = std::move(notice);
  }
  std::string target() const { return endpoint_.toString(); }

 private:
  Answer exchange(std::string_view framed, const std::string& controlId,
                  const std::string& sentType);
  std::string timedOutText(const char* what) const;
  bool writeFramed(std::string_view framed, std::string* error);

  Endpoint endpoint_;
  std::chrono::milliseconds timeout_;
  Socket socket_;
  FrameReader reader_;
  std::deque<std::string> received_;
  std::function<void(const char*, std::string_view)> trace_;
  std::function<void(const std::string&)> retryNotice_;
  std::shared_ptr<const TlsContext> tls_;
  std::function<void(const std::string&)> warning_;
  int connections_ = 0;
  int reconnects_ = 0;
};

}  // namespace link
}  // namespace hl7

#endif  // HL7XML_HL7_LINK_H_
