// The plain stream: the socket's own bytes, each call bounded by its deadline.
#include "link/stream.h"

#include "link/socket_io.h"

namespace hl7xml::link {
namespace {

// Moves raw bytes over a non-blocking socket and turns the socket calls' outcomes into IoResult
// values. Each transfer is tried first, and the deadline comes into play when the socket would
// block: wait() then sleeps until the socket is ready and the loop tries again. All methods share
// error_ and broken_: once fail() has set broken_, later transfers answer kFailed with the first
// reason still in error_.
class PlainStream final : public Stream {
 public:
  explicit PlainStream(SocketHandle socket) : socket_(socket) {
    // A constructor has no result to return, so a failure here surfaces as kFailed from the first
    // transfer.
    if (!SetNonBlocking(socket_, error_)) broken_ = true;
  }

  IoResult writeAll(std::string_view bytes, Deadline deadline) override {
    std::size_t written = 0;
    while (written < bytes.size()) {
      if (broken_) return {IoStatus::kFailed, written};
      bool wouldBlock = false;
      const long long sent =
          SendSome(socket_, bytes.data() + written, bytes.size() - written, wouldBlock, error_);
      if (sent > 0) {
        written += static_cast<std::size_t>(sent);
        continue;
      }
      if (!wouldBlock) return fail("sending: " + error_, written);
      // Bytes already sent stay counted: if 600 of 1000 went out before the timeout, the result is
      // kTimeout with 600.
      const IoStatus waited = wait(true, deadline);
      if (waited != IoStatus::kOk) return {waited, written};
    }
    return {IoStatus::kOk, written};
  }

  IoResult readSome(char* buffer, std::size_t size, Deadline deadline) override {
    for (;;) {
      if (broken_) return {IoStatus::kFailed, 0};
      bool wouldBlock = false;
      const long long received = ReceiveSome(socket_, buffer, size, wouldBlock, error_);
      if (received > 0) return {IoStatus::kOk, static_cast<std::size_t>(received)};
      // Zero means an orderly end by the peer, so broken_ stays unset and the status is kClosed.
      if (received == 0) {
        error_ = "the peer closed the connection";
        return {IoStatus::kClosed, 0};
      }
      if (!wouldBlock) return fail("receiving: " + error_, 0);
      const IoStatus waited = wait(false, deadline);
      if (waited != IoStatus::kOk) return {waited, 0};
    }
  }

  void shutdown() override {}
  const std::string& error() const override { return error_; }
  const std::string& peerSubject() const override { return noSubject_; }
  bool encrypted() const override { return false; }

 private:
  IoResult fail(std::string reason, std::size_t count) {
    error_ = std::move(reason);
    broken_ = true;
    return {IoStatus::kFailed, count};
  }

  IoStatus wait(bool forWriting, Deadline deadline) {
    switch (WaitFor(socket_, forWriting, deadline, error_)) {
      case Readiness::kReady: return IoStatus::kOk;
      // A timeout leaves broken_ alone, which keeps the stream usable.
      case Readiness::kTimeout: error_ = "timed out"; return IoStatus::kTimeout;
      case Readiness::kFailed: break;
    }
    fail("waiting on the socket: " + error_, 0);
    return IoStatus::kFailed;
  }

  SocketHandle socket_;
  std::string error_;
  const std::string noSubject_;
  bool broken_ = false;
};

}  // namespace

std::unique_ptr<Stream> MakePlainStream(SocketHandle socket) {
  return std::make_unique<PlainStream>(socket);
}

}  // namespace hl7xml::link
