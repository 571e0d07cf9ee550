// The outbox table, its few prepared statements (every value a bound parameter) and the
// delivery loop.
#include <algorithm>
#include <new>
#include <optional>
#include <thread>

#include "hl7_outbox.h"
#include "link/process_lock.h"
#include "link/sqlite_db.h"

namespace hl7::link {
namespace {

// Keeps outgoing messages in an SQLite table and delivers them one at a time in id order. A batch
// is parsed and then inserted in one transaction; sending takes a separate process lock, marks the
// first unsettled row as being sent, and passes its message to the client. An accepting or
// rejecting answer settles the row and marks the next one in the same commit, while other outcomes
// put it back to pending and retry until the policy's time runs out. A message that cannot be
// settled stops the run, so later ones never overtake it.
constexpr const char* kColumns =
    "id, control_id, source, message, state, attempts, answer_code, answer, last_error, "
    "added_at, last_attempt_at, done_at";

// The statements run against new and existing files alike, and IF NOT EXISTS leaves an existing
// table as it is, so an edit to a column here does not reach files already made. The index
// condition repeats the one in the query for the next message; SQLite can use a partial index only
// when the query's condition implies the index's.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS outbox (
  id INTEGER PRIMARY KEY,          -- the order of delivery
  control_id TEXT NOT NULL,        -- MSH-10 as sent; the answer's MSA-2 must equal it
  source TEXT NOT NULL,            -- the file it was added from
  message BLOB NOT NULL,           -- the bytes sent, without the frame
  state TEXT NOT NULL DEFAULT 'pending'
    CHECK (state IN ('pending', 'sending', 'accepted', 'rejected')),
  attempts INTEGER NOT NULL DEFAULT 0,
  answer_code TEXT,                -- MSA-1 of the last answer
  answer BLOB,                     -- the last answer's bytes, without the frame
  last_error TEXT,                 -- why the last attempt failed
  added_at TEXT NOT NULL,          -- UTC, 2026-01-31T12:00:00.000Z
  last_attempt_at TEXT,
  done_at TEXT                     -- when accepted or rejected
);
-- The messages still to deliver, so that finding the next costs the same at any backlog.
CREATE INDEX IF NOT EXISTS outbox_unsettled ON outbox (id)
  WHERE state IN ('pending', 'sending');)";

std::string Select(const char* rest) {
  return std::string("SELECT ") + kColumns + " FROM outbox " + rest;
}

// The numbers are positions in kColumns, so a column added or moved there must be changed here
// too. Rows must come from a statement built with Select.
OutboxEntry EntryOf(const SqliteStatement& row) {
  OutboxEntry entry;
  entry.id = row.number(0);
  entry.controlId = row.text(1);
  entry.source = row.text(2);
  entry.message = row.text(3);
  entry.state = row.text(4);
  entry.attempts = row.number(5);
  entry.answerCode = row.text(6);
  entry.answer = row.text(7);
  entry.lastError = row.text(8);
  entry.addedAt = row.text(9);
  entry.lastAttemptAt = row.text(10);
  entry.doneAt = row.text(11);
  return entry;
}

bool Fail(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
  return false;
}

// Runs body in a write transaction, rolled back when it throws.
template <typename Body>
void InTransaction(SqliteDatabase& db, Body body) {
  // IMMEDIATE takes the write lock at the start, so what the body reads cannot be changed by
  // another connection before the body writes.
  db.execute("BEGIN IMMEDIATE");
  try {
    body();
    db.execute("COMMIT");
  } catch (...) {
    try {
      db.execute("ROLLBACK");
    } catch (const StoreError&) {
      // The failure that brought us here is the one to report.
    }
    // Rethrown after the rollback, so callers see the first failure and values the body set in
    // their variables must not be used.
    throw;
  }
}

}  // namespace

struct Outbox::Impl {
  explicit Impl(const std::string& file)
      : path(file),
        db(file, kSchema),
        next(
            db.handle(),
            Select("WHERE state IN ('pending', 'sending') AND id > ? ORDER BY id LIMIT 1").c_str()),
        begin(db.handle(),
              "UPDATE outbox SET state = 'sending', attempts = attempts + 1, "
              "last_attempt_at = ? WHERE id = ?"),
        settle(db.handle(),
               "UPDATE outbox SET state = ?, answer_code = ?, answer = ?, last_error = NULL, "
               "done_at = ? WHERE id = ?"),
        fail(db.handle(),
             "UPDATE outbox SET state = 'pending', last_error = ?, "
             "answer_code = COALESCE(?, answer_code), answer = COALESCE(?, answer) "
             "WHERE id = ?") {}

  // The first message after the cursor not yet settled.
  std::optional<OutboxEntry> nextAfter(std::int64_t cursor) {
    // Rows left as 'sending' by a run that ended early match as well, so their messages are sent
    // again. The reset after reading ends the SELECT, which would otherwise keep its read open
    // past the commit; the entry has to be built before it, while the row is current.
    next.reset();
    next.bind(1, cursor);
    std::optional<OutboxEntry> entry;
    if (next.step()) entry = EntryOf(next);
    next.reset();
    return entry;
  }
  // Counts the attempt before anything is sent, so a run that dies while waiting for an answer
  // still leaves it in the row.
  void beginAttempt(std::int64_t id) {
    begin.reset();
    begin.bind(1, UtcTimestamp()).bind(2, id);
    begin.step();
  }
  void settleWith(std::int64_t id, const Answer& answer) {
    settle.reset();
    settle.bind(1, answer.status == Answer::kAccepted ? "accepted" : "rejected")
        .bind(2, answer.code)
        .bindBlob(3, answer.message)
        .bind(4, UtcTimestamp())
        .bind(5, id);
    settle.step();
  }
  void failWith(std::int64_t id, const std::string& failure, const Answer& answer) {
    fail.reset();
    fail.bind(1, failure);
    // NULL makes COALESCE keep the stored code and answer, and both are kept or replaced together.
    // If one attempt is answered AE and the next gets no answer, the row still shows AE and its
    // bytes, with last_error telling of the newer failure.
    if (answer.status == Answer::kNone || answer.code.empty()) {
      fail.bindNull(2).bindNull(3);
    } else {
      fail.bind(2, answer.code).bindBlob(3, answer.message);
    }
    fail.bind(4, id);
    fail.step();
  }

  OutboxSendResult deliver(Client& client, const OutboxSendPolicy& policy,
                           const std::function<void(const OutboxEvent&)>& onEvent);

  std::string path;
  // The database is declared before the statements because they are prepared on its handle:
  // members are built in this order and destroyed in reverse, so the statements go first.
  SqliteDatabase db;
  SqliteStatement next, begin, settle, fail;
};

namespace {

// Other statuses, kNone among them, lead to another attempt in deliver.
bool Settles(const Answer& answer) {
  return answer.status == Answer::kAccepted || answer.status == Answer::kRejected;
}

std::string FailureOf(const Answer& answer) {
  if (answer.status == Answer::kNone) return answer.error;
  return "answered " + (answer.code.empty() ? std::string("without MSA-1") : answer.code);
}

}  // namespace

OutboxSendResult Outbox::Impl::deliver(Client& client, const OutboxSendPolicy& policy,
                                       const std::function<void(const OutboxEvent&)>& onEvent) {
  OutboxSendResult result;
  std::optional<OutboxEntry> entry;
  // Starting from cursor 0 picks up the oldest unsettled row, including one an earlier run gave up
  // on. Choosing and marking it share one transaction.
  InTransaction(db, [&] {
    entry = nextAfter(0);
    if (entry) beginAttempt(entry->id);
  });
  while (entry) {
    std::chrono::milliseconds pause = policy.firstPause;
    // Each message gets its own retry time, counted from just before its first send in this run.
    const Clock::time_point firstTry = Clock::now();
    // The entry was read before beginAttempt raised the stored count, hence the 1 added: a row
    // read with 2 attempts is now on its third.
    for (std::int64_t attempts = entry->attempts + 1;; ++attempts) {
      const Answer answer = client.send(entry->message);
      if (Settles(answer)) {
        ++(answer.status == Answer::kAccepted ? result.accepted : result.rejected);
        // The answer and the next message's attempt in one commit.
        std::optional<OutboxEntry> following;
        InTransaction(db, [&] {
          settleWith(entry->id, answer);
          following = nextAfter(entry->id);
          if (following) beginAttempt(following->id);
        });
        // Reported after the commit, so the callback hears only of stored outcomes. The entry it
        // gets is the row as read before the attempt, with its old state and count; by now the
        // next message is already marked as being sent.
        if (onEvent) onEvent({OutboxEvent::kSettled, *entry, answer, attempts, "", {}});
        entry = std::move(following);
        break;
      }
      const std::string failure = FailureOf(answer);
      InTransaction(db, [&] { failWith(entry->id, failure, answer); });
      // What remains of the retry time, measured after the attempt and its commit. Zero or less
      // ends the run with the row left pending.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          firstTry + policy.retryFor - Clock::now());
      if (left.count() <= 0) {
        if (onEvent) onEvent({OutboxEvent::kGaveUp, *entry, answer, attempts, failure, {}});
        result.status = OutboxSendResult::kGaveUp;
        result.error = failure;
        return result;
      }
      // The wait is cut to the time left, which allows a last attempt at the deadline. With a
      // first pause of 1 s, a longest of 5 s, 10 s of retrying and instant failures, the waits are
      // 1, 2, 4 and 3 s, and the fifth failed attempt gives up.
      const std::chrono::milliseconds wait = std::min(pause, left);
      if (onEvent) onEvent({OutboxEvent::kRetrying, *entry, answer, attempts, failure, wait});
      std::this_thread::sleep_for(wait);
      pause = std::min(pause * 2, policy.longestPause);
      InTransaction(db, [&] { beginAttempt(entry->id); });
    }
  }
  return result;
}

Outbox::Outbox(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Outbox::~Outbox() = default;

const char* Outbox::schema() { return kSchema; }

// A file of its own beside the database, so "out.db" is guarded by "out.db.lock". Only send takes
// it, and messages can be added while another process delivers.
std::string Outbox::lockPath(const std::string& path) { return path + ".lock"; }

std::unique_ptr<Outbox> Outbox::open(const std::string& path, std::string* error) {
  try {
    return std::unique_ptr<Outbox>(new Outbox(std::make_unique<Impl>(path)));
  } catch (const StoreError& failure) {
    Fail(error, failure.what());
  } catch (const std::bad_alloc&) {
    Fail(error, "out of memory");
  }
  return nullptr;
}

bool Outbox::add(const std::vector<Added>& messages, std::vector<std::int64_t>* ids,
                 std::string* error) {
  std::vector<std::string> controlIds;
  try {
    // The whole batch is parsed before the transaction opens, so one unreadable message refuses
    // all of them and nothing is written. The control ids stay in step with the messages by index.
    for (const Added& added : messages) {
      const ReceivedFrame read = ReceivedFrame::read(added.message);
      if (!read.parsed) return Fail(error, added.source + ": " + read.error);
      controlIds.push_back(read.value("MSH-10"));
    }
    std::vector<std::int64_t> added;
    InTransaction(impl_->db, [&] {
      SqliteStatement insert(impl_->db.handle(),
                             "INSERT INTO outbox (control_id, source, message, added_at) "
                             "VALUES (?, ?, ?, ?)");
      const std::string now = UtcTimestamp();
      for (std::size_t i = 0; i < messages.size(); ++i) {
        insert.reset();
        insert.bind(1, controlIds[i])
            .bind(2, messages[i].source)
            .bindBlob(3, Unframed(messages[i].message))
            .bind(4, now);
        insert.step();
        // Read straight after its own insert, since the next insert on this connection replaces
        // the value.
        added.push_back(impl_->db.lastInsertId());
      }
    });
    // Handed over only once the commit has succeeded; on failure the caller's vector is untouched.
    if (ids != nullptr) *ids = std::move(added);
    return true;
  } catch (const StoreError& failure) {
    return Fail(error, failure.what());
  } catch (const std::bad_alloc&) {
    return Fail(error, "out of memory");
  }
}

bool Outbox::list(const std::function<void(const OutboxEntry&)>& visit, std::string* error) {
  try {
    // Rows are visited one by one while the SELECT is still open, so a large outbox is never held
    // in memory whole.
    SqliteStatement all(impl_->db.handle(), Select("ORDER BY id").c_str());
    while (all.step()) visit(EntryOf(all));
    return true;
  } catch (const StoreError& failure) {
    return Fail(error, failure.what());
  } catch (const std::bad_alloc&) {
    return Fail(error, "out of memory");
  }
}

OutboxSendResult Outbox::send(Client& client, const OutboxSendPolicy& policy,
                              const std::function<void(const OutboxEvent&)>& onEvent) {
  OutboxSendResult result;
  try {
    ProcessLock lock;
    bool held = false;
    if (!lock.acquire(lockPath(impl_->path), policy.waitForLock, &result.error, &held)) {
      // The held flag tells a lock owned by someone else from a lock file that could not be opened
      // or locked.
      result.status = held ? OutboxSendResult::kLocked : OutboxSendResult::kStoreFailed;
      return result;
    }
    result = impl_->deliver(client, policy, onEvent);
  } catch (const StoreError& failure) {
    result.status = OutboxSendResult::kStoreFailed;
    result.error = failure.what();
  } catch (const std::bad_alloc&) {
    result.status = OutboxSendResult::kStoreFailed;
    result.error = "out of memory";
  }
  // Reached after success, giving up and store failures alike, with the process lock already
  // released at the end of the try block. A refused lock returns earlier, before the client has
  // been used.
  client.close();
  return result;
}

}  // namespace hl7::link
