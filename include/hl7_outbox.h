// hl7::link::Outbox: a durable outbox in a SQLite file. Messages added stay until the LIS has
// accepted or rejected them, whether the LIS is down or the host is killed; delivery is at least
// once (a message in flight when the host died is sent again; receivers deduplicate).
//
// Nothing here throws: a failure is a false result with the reason in a text.
#ifndef HL7XML_HL7_OUTBOX_H_
#define HL7XML_HL7_OUTBOX_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hl7_link.h"

namespace hl7 {
namespace link {

// One stored message as a user reads it with sqlite3.
struct OutboxEntry {
  std::int64_t id = 0;    // the order of delivery
  std::string controlId;  // MSH-10 as sent
  std::string source;     // where it was added from
  std::string message;    // the bytes without the frame
  std::string state;      // pending, sending, accepted, rejected
  std::int64_t attempts = 0;
  std::string answerCode;  // MSA-1 of the last answer
  std::string answer;      // the last answer's bytes
  std::string lastError;
  std::string addedAt, lastAttemptAt, doneAt;  // UTC, 2026-01-31T12:00:00.000Z
};

// How a run of send retries a message that got no settling answer (AE, CE, none).
struct OutboxSendPolicy {
  std::chrono::milliseconds retryFor{0};  // since the message's first failure in this run
  std::chrono::milliseconds firstPause{250};
  std::chrono::milliseconds longestPause{30000};  // the pause doubles up to this
  bool waitForLock = false;  // wait while another sender has the outbox, instead of failing
};

// What send reports of each attempt that ends.
struct OutboxEvent {
  enum Kind {
    kSettled,   // accepted (AA, CA) or rejected (AR, CR)
    kRetrying,  // failed; sent again after wait
    kGaveUp,    // failed for retryFor: still pending, the run ends
  } kind;
  const OutboxEntry& entry;        // as it was before this run's attempts
  const Answer& answer;            // the attempt's answer (status kNone without one)
  std::int64_t attempts;           // attempts in all, earlier runs included
  const std::string& failure;      // kRetrying, kGaveUp: why
  std::chrono::milliseconds wait;  // kRetrying: the pause before the next attempt
};

struct OutboxSendResult {
  enum Status {
    kDone,         // every message settled
    kGaveUp,       // a message still pending after retryFor
    kLocked,       // another sender has the outbox (error: "locked by process N")
    kStoreFailed,  // the file could not be read or written (error)
  } status = kDone;
  std::int64_t accepted = 0;
  std::int64_t rejected = 0;
  std::string error;
};

class HL7XML_API Outbox {
 public:
  // Opens the file, creating it and its table when absent (WAL, synchronous=FULL). Nothing,
  // with *error, when it cannot.
  static std::unique_ptr<Outbox> open(const std::string& path, std::string* error);
  ~Outbox();
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  struct Added {
    std::string source;
    std::string message;  // framed or not; stored without the frame, MSH-10 read from it
  };
  // Adds the messages in one transaction, on disk when it returns true; their ids in *ids.
  bool add(const std::vector<Added>& messages, std::vector<std::int64_t>* ids, std::string* error);
  // Every stored message in order.
  bool list(const std::function<void(const OutboxEntry&)>& visit, std::string* error);

  // Delivers the messages not yet settled, in order, one at a time on the client's connection,
  // each answer matched by MSA-2: AA/CA accepts, AR/CR rejects and goes on; AE/CE, no answer
  // or a transport error sends the same message again after a growing pause, for up to
  // policy.retryFor. One sender at a time: a second gets kLocked unless it waits. A message is
  // marked accepted only once its answer is in; the answer's commit is the next message's
  // "sending" commit too, so a crash leaves at most one message to be sent again.
  OutboxSendResult send(Client& client, const OutboxSendPolicy& policy,
                        const std::function<void(const OutboxEvent&)>& onEvent = {});

  // The table, as a user reads it with sqlite3.
  static const char* schema();
  // The file whose lock a sender holds: the outbox's name with ".lock" after it.
  static std::string lockPath(const std::string& path);

 private:
  struct Impl;
  explicit Outbox(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace link
}  // namespace hl7

#endif  // HL7XML_HL7_OUTBOX_H_
