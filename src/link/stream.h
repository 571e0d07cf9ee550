// A byte stream over a connected socket, plain or TLS, with a deadline on every call, so that
// the client and the receiver read and write frames the same way over either.
#ifndef HL7XML_LINK_STREAM_H_
#define HL7XML_LINK_STREAM_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace hl7xml::link {

// A connected socket: a SOCKET on Windows, a file descriptor elsewhere.
#if defined(_WIN32)
using SocketHandle = std::uintptr_t;
#else
using SocketHandle = int;
#endif

using Deadline = std::chrono::steady_clock::time_point;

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

// Never throws. A stream does not own its socket: the caller closes it after the stream is gone.
class Stream {
 public:
  virtual ~Stream() = default;

  // Writes every byte by the deadline.
  virtual IoResult writeAll(std::string_view bytes, Deadline deadline) = 0;
  // Waits for at least one byte by the deadline and reads what has arrived, up to size.
  virtual IoResult readSome(char* buffer, std::size_t size, Deadline deadline) = 0;
  // Tells the peer that nothing more is sent (TLS: the close notification); never waits.
  virtual void shutdown() = 0;
  // Why the last call failed or closed, in a sentence naming the reason.
  virtual const std::string& error() const = 0;
  // The subject of the peer's verified certificate ("CN=analyzer-01,O=Lab"); empty when the
  // stream is plain or the peer showed none.
  virtual const std::string& peerSubject() const = 0;
  virtual bool encrypted() const = 0;
};

// Plain bytes on the socket, which is switched to non-blocking mode.
std::unique_ptr<Stream> MakePlainStream(SocketHandle socket);

}  // namespace hl7xml::link

#endif  // HL7XML_LINK_STREAM_H_
