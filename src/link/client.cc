// The MLLP client: one message out, frames in until its own answer, every wait bounded by the
// timeout.
#include "hl7_link.h"
#include "hl7_link_security.h"

namespace hl7::link {

Client::Client(std::string host, int port, std::chrono::milliseconds timeout, std::size_t maxFrame)
    : endpoint_{std::move(host), port}, timeout_(timeout), reader_(maxFrame) {}

Client::~Client() = default;

std::string Client::timedOutText(const char* what) const {
  return std::string(what) + " timed out after " + std::to_string(timeout_.count()) + " ms";
}

// Starts from a clean state whatever came before: any open socket is closed first, and the frame
// reader and the queue are renewed only once the TCP connection and, with tls_ set, the handshake
// have succeeded. The handshake gets a fresh timeout_ on top of the one given to the TCP connect.
bool Client::connect(std::string* error) {
  close();
  if (!socket_.connect(endpoint_.host, endpoint_.port, timeout_, error)) return false;
  if (tls_ != nullptr) {
    if (tls_->insecure() && warning_) warning_(InsecureWarning(endpoint_.toString()));
    if (!socket_.startTls(tls_, endpoint_.host, Clock::now() + timeout_, error)) return false;
  }
  // Counts a reconnect only when an earlier connect succeeded; failed attempts return before this
  // line.
  if (connections_++ > 0) ++reconnects_;
  // Half a frame from the old connection must not be joined to the first bytes of the new one, nor
  // a frame still queued be taken for a new answer.
  reader_ = FrameReader(reader_.maxFrame());
  received_.clear();
  return true;
}

void Client::close() { socket_.close(); }

bool Client::write(std::string_view message, std::string* error) {
  return writeFramed(Framed(message), error);
}

bool Client::writeFramed(std::string_view framed, std::string* error) {
  bool timedOut = false;
  // A failed send may have left part of a frame on the wire, so the connection is closed rather
  // than reused; exchange then opens a new one on the next attempt.
  if (!socket_.sendAll(framed, Clock::now() + timeout_, error, &timedOut)) {
    if (timedOut && error != nullptr) *error = timedOutText("sending");
    close();
    return false;
  }
  if (trace_) trace_("-->", framed);
  return true;
}

// Hands out one frame per call, in order of arrival. One read may complete several frames, and the
// rest wait in received_ for later calls; a read that completes none goes round the loop again
// under the same deadline.
std::optional<std::string> Client::receive(Clock::time_point deadline, std::string* error,
                                           bool* timedOut) {
  if (timedOut != nullptr) *timedOut = false;
  char buffer[16 * 1024];
  while (received_.empty()) {
    bool late = false;
    std::string failure;
    const long count = socket_.receiveSome(buffer, sizeof buffer, deadline, &failure, &late);
    if (count <= 0) {
      close();
      if (error != nullptr) {
        *error = late         ? timedOutText("waiting for the answer")
                 : count == 0 ? "the peer closed the connection"
                              : failure;
      }
      if (timedOut != nullptr) *timedOut = late;
      return std::nullopt;
    }
    for (FrameEvent& event : reader_.feed(std::string_view(buffer, std::size_t(count)))) {
      if (event.kind == FrameEvent::kFrame) received_.push_back(std::move(event.message));
      if (event.kind == FrameEvent::kOversize) {
        close();
        if (error != nullptr) {
          *error = "the answer is longer than " + std::to_string(event.byteCount) + " bytes";
        }
        return std::nullopt;
      }
    }
  }
  std::string message = std::move(received_.front());
  received_.pop_front();
  if (trace_) trace_("<--", Framed(message));
  return message;
}

// The deadline covers the whole wait, so a peer sending unrelated frames cannot extend it. Frames
// passed over, unparsed ones included, are recorded in ignored.
std::optional<ReceivedFrame> Client::await(
    const std::function<bool(const ReceivedFrame&)>& isAnswer, Clock::time_point deadline,
    std::vector<IgnoredFrame>& ignored, std::string* error, bool* timedOut) {
  for (;;) {
    const std::optional<std::string> frame = receive(deadline, error, timedOut);
    if (!frame) return std::nullopt;
    ReceivedFrame received = ReceivedFrame::read(*frame);
    if (received.parsed && isAnswer(received)) return received;
    ignored.push_back(
        {received.type, received.value("MSA-2"), received.value("MSA-1"), received.error});
  }
}

Answer Client::exchange(std::string_view framed, const std::string& controlId,
                        const std::string& sentType) {
  Answer answer;
  if ((!isOpen() && !connect(&answer.error)) || !writeFramed(framed, &answer.error)) return answer;
  std::optional<ReceivedFrame> received =
      await([&](const ReceivedFrame& frame) { return IsAnswer(frame, controlId, sentType); },
            Clock::now() + timeout_, answer.ignored, &answer.error, &answer.timedOut);
  if (!received) return answer;
  // The MSA values are read before type, er7 and message are moved out of received.
  answer.code = received->value("MSA-1");
  answer.controlId = received->value("MSA-2");
  answer.textMessage = received->value("MSA-3");
  answer.status = StatusOf(answer.code);
  answer.type = std::move(received->type);
  answer.er7 = std::move(received->er7);
  answer.message = std::move(received->message);
  return answer;
}

// Sends the same framed bytes each time, so the control ID to match stays the same. Any answer
// ends the loop, even a rejection, since StatusOf never gives kNone; with retries 2 a silent peer
// gets three attempts.
Answer Client::send(std::string_view message, int retries) {
  const std::string framed = Framed(message);
  const ReceivedFrame sent = ReceivedFrame::readHeader(framed);
  const std::string controlId = sent.value("MSH-10");
  std::vector<IgnoredFrame> ignored;
  for (int attempts = 1;; ++attempts) {
    Answer answer = exchange(framed, controlId, sent.type);
    // Gathers the passed-over frames of all attempts, as each exchange returns only its own.
    ignored.insert(ignored.end(), answer.ignored.begin(), answer.ignored.end());
    if (answer.status != Answer::kNone || attempts > retries) {
      answer.attempts = attempts;
      answer.ignored = std::move(ignored);
      return answer;
    }
    if (retryNotice_) retryNotice_(answer.error);
  }
}

}  // namespace hl7::link
