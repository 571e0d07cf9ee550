// The outbox table and its few statements, every value a bound parameter.
#include "outbox.h"

#include "json_values.h"

namespace hl7xml_cli {
namespace {

// Keeps outgoing messages in one SQLite table and moves them through their states. add inserts
// rows as pending, nextToSend gives the lowest unsettled id, beginAttempt marks it sending, and
// then settle ends it or failAttempt puts it back to pending. Rows are read through this one
// column list, whose order EntryOf relies on by index: id is 0 and done_at is 11, so a change of
// order here needs the same change there.
constexpr const char* kColumns =
    "id, control_id, source, message, state, attempts, answer_code, answer, last_error, "
    "added_at, last_attempt_at, done_at";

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

std::string Select(const char* rest) {
  return std::string("SELECT ") + kColumns + " FROM outbox " + rest;
}

}  // namespace

// IF NOT EXISTS leaves a table already in the file as it is, so an edit here does not alter
// existing outboxes.
const char* const kOutboxSchema = R"(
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
);)";

Outbox::Outbox(const std::string& path) : db_(path, kOutboxSchema) {}

std::vector<std::int64_t> Outbox::add(const std::vector<Added>& messages) {
  std::vector<std::int64_t> ids;
  // IMMEDIATE takes the write lock now rather than at the first insert; an exception from an
  // insert undoes the whole batch.
  db_.execute("BEGIN IMMEDIATE");
  try {
    SqliteStatement insert(db_.handle(),
                           "INSERT INTO outbox (control_id, source, message, added_at) "
                           "VALUES (?, ?, ?, ?)");
    const std::string now = UtcTimestamp();
    for (const Added& added : messages) {
      // A statement that has been stepped must be reset before SQLite accepts new bindings.
      insert.reset();
      insert.bind(1, added.controlId).bind(2, added.source).bindBlob(3, added.message).bind(4, now);
      insert.step();
      ids.push_back(db_.lastInsertId());
    }
    db_.execute("COMMIT");
  } catch (...) {
    db_.execute("ROLLBACK");
    throw;
  }
  return ids;
}

std::optional<OutboxEntry> Outbox::nextToSend() {
  // With 1 accepted, 2 sending and 3 pending this gives 2; 3 has to wait until 2 is settled, which
  // keeps delivery in id order.
  SqliteStatement next(db_.handle(),
                       Select("WHERE state IN ('pending', 'sending') ORDER BY id LIMIT 1").c_str());
  if (!next.step()) return std::nullopt;
  return EntryOf(next);
}

void Outbox::beginAttempt(std::int64_t id) {
  SqliteStatement update(db_.handle(),
                         "UPDATE outbox SET state = 'sending', attempts = attempts + 1, "
                         "last_attempt_at = ? WHERE id = ?");
  update.bind(1, UtcTimestamp()).bind(2, id);
  update.step();
}

void Outbox::settle(std::int64_t id, const std::string& state, const std::string& code,
                    const std::string& answer) {
  // The state passed in has to be one that the table's CHECK allows, or SQLite refuses the update.
  // The attempt was already counted by beginAttempt.
  SqliteStatement update(db_.handle(),
                         "UPDATE outbox SET state = ?, answer_code = ?, answer = ?, "
                         "last_error = NULL, done_at = ? WHERE id = ?");
  update.bind(1, state).bind(2, code).bindBlob(3, answer).bind(4, UtcTimestamp()).bind(5, id);
  update.step();
}

void Outbox::failAttempt(std::int64_t id, const std::string& error, const std::string& code,
                         const std::string& answer) {
  SqliteStatement update(db_.handle(),
                         "UPDATE outbox SET state = 'pending', last_error = ?, "
                         "answer_code = COALESCE(?, answer_code), answer = COALESCE(?, answer) "
                         "WHERE id = ?");
  update.bind(1, error);
  // An empty code means that no answer came: the NULLs make COALESCE keep the code and answer of
  // an earlier attempt, and the answer argument is not used.
  if (code.empty()) {
    update.bindNull(2).bindNull(3);
  } else {
    update.bind(2, code).bindBlob(3, answer);
  }
  update.bind(4, id);
  update.step();
}

void Outbox::forEach(const std::function<void(const OutboxEntry&)>& visit) {
  // visit runs while the SELECT is still open, and its entry is a temporary that ends with the
  // call, so a visitor has to copy what it wants to keep.
  SqliteStatement all(db_.handle(), Select("ORDER BY id").c_str());
  while (all.step()) visit(EntryOf(all));
}

}  // namespace hl7xml_cli
