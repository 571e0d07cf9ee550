// The durable outbox of queue add, send and list: messages kept in SQLite until the LIS has
// accepted or rejected them, so that neither a LIS that is down nor a killed tool loses one.
#ifndef HL7XML_CLI_OUTBOX_H_
#define HL7XML_CLI_OUTBOX_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sqlite_db.h"

namespace hl7xml_cli {

// The table, as a user reads it with sqlite3 (the README shows it too).
extern const char* const kOutboxSchema;

struct OutboxEntry {
  std::int64_t id = 0;
  std::string controlId;  // MSH-10 as sent
  std::string source;     // the file it was added from
  std::string message;    // the bytes without the frame
  std::string state;      // pending, sending, accepted, rejected
  std::int64_t attempts = 0;
  std::string answerCode;  // MSA-1 of the last answer
  std::string answer;      // the last answer's bytes
  std::string lastError;
  std::string addedAt, lastAttemptAt, doneAt;
};

class Outbox {
 public:
  // Opens or creates the file. Throws StoreError.
  explicit Outbox(const std::string& path);

  struct Added {
    std::string source, message, controlId;
  };
  // Adds the messages in one transaction, committed to disk on return; their ids in order.
  std::vector<std::int64_t> add(const std::vector<Added>& messages);
  // The first message not yet accepted or rejected (one left in state sending by a killed run
  // comes first, being the oldest), or none.
  std::optional<OutboxEntry> nextToSend();
  // Committed before the message goes out: state sending, one more attempt.
  void beginAttempt(std::int64_t id);
  // An answer that settles the message: state accepted or rejected with the answer kept.
  void settle(std::int64_t id, const std::string& state, const std::string& code,
              const std::string& answer);
  // An attempt that failed (timeout, transport, AE or CE): pending again, with the reason and the
  // answer if there was one.
  void failAttempt(std::int64_t id, const std::string& error, const std::string& code,
                   const std::string& answer);
  void forEach(const std::function<void(const OutboxEntry&)>& visit);

 private:
  SqliteDatabase db_;
};

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_OUTBOX_H_
