// The received table: one row per message kept, looked up by the sender's control id,
// application and facility, so that a message sent again after a lost ACK is recognised and a
// control id used again for other content (a corrected result, a counter reset) is not.
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <new>

#include "hl7_received_store.h"
#include "link/locked_file.h"
#include "link/sqlite_db.h"

namespace hl7::link {

const char* const kReceivedSchema = R"(
CREATE TABLE IF NOT EXISTS received (
  id INTEGER PRIMARY KEY,               -- in the order received
  control_id TEXT,                      -- MSH-10; NULL when the message has none
  sending_application TEXT NOT NULL,    -- MSH-3
  sending_facility TEXT NOT NULL,       -- MSH-4
  type TEXT NOT NULL,                   -- MSH-9, as ORU^R01
  peer TEXT NOT NULL,                   -- address:port it came from
  received_at TEXT NOT NULL,            -- UTC, 2026-01-31T12:00:00.000Z
  message BLOB NOT NULL,                -- the bytes without the frame
  control_id_reused INTEGER NOT NULL DEFAULT 0, -- 1: an earlier row has this control id,
                                                -- application and facility, other content
  validation TEXT,                      -- the validation report (JSON); NULL: not validated
  peer_subject TEXT                     -- the subject of the sender's TLS certificate; NULL
                                        -- when it showed none
);
CREATE INDEX IF NOT EXISTS received_by_sender
  ON received (control_id, sending_application, sending_facility);)";

namespace {

// A file of the first version kept one row per control id, application and facility by a
// unique key; its rows move to the table above.
constexpr const char* kUniqueKeyIndex =
    "SELECT 1 FROM sqlite_master WHERE type = 'index' AND tbl_name = 'received' "
    "AND name LIKE 'sqlite_autoindex_received_%'";
constexpr const char* kSetAsideUniqueKey = "ALTER TABLE received RENAME TO received_unique_key";
constexpr const char* kMoveFromUniqueKey = R"(
INSERT INTO received (id, control_id, sending_application, sending_facility, type, peer,
                      received_at, message)
  SELECT id, control_id, sending_application, sending_facility, type, peer, received_at, message
  FROM received_unique_key;
DROP TABLE received_unique_key;)";

// A file from before validation gains the column; its rows hold NULL there.
constexpr const char* kHasValidation =
    "SELECT 1 FROM pragma_table_info('received') WHERE name = 'validation'";
constexpr const char* kAddValidation = "ALTER TABLE received ADD COLUMN validation TEXT";
// A file from before TLS gains the column for the sender's certificate, NULL in its rows.
constexpr const char* kHasSubject =
    "SELECT 1 FROM pragma_table_info('received') WHERE name = 'peer_subject'";
constexpr const char* kAddSubject = "ALTER TABLE received ADD COLUMN peer_subject TEXT";

// The database header's first 20 bytes: the format's name, the page size and the WAL mode.
constexpr std::size_t kHeadSize = 20;
constexpr char kFormatName[] = "SQLite format 3";

std::string UtcNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const long long millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
#if defined(_WIN32)
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  return text;
}

// MSH-3, MSH-4 and MSH-10 of an ER7 message: views into its first segment.
struct Header {
  std::string_view sendingApplication, sendingFacility, controlId;
};

// Field n (as numbered in HL7, from 2) of the first segment; empty when it has none.
std::string_view MshField(std::string_view er7, int n) {
  if (er7.size() < 4 || er7.compare(0, 3, "MSH") != 0) return {};
  const char separator = er7[3];
  const std::string_view segment = er7.substr(0, er7.find_first_of("\r\n"));
  std::size_t begin = 4;
  for (int field = 2; field < n; ++field) {
    begin = segment.find(separator, begin);
    if (begin == std::string_view::npos) return {};
    ++begin;
  }
  const std::size_t end = segment.find(separator, begin);
  return segment.substr(begin,
                        end == std::string_view::npos ? segment.size() - begin : end - begin);
}

// The message as two pieces around the value of its MSH-7 (ER7) or <MSH.7> element (XML): the
// time of sending, which a sender may write anew when it sends a message again.
std::pair<std::string_view, std::string_view> AroundTimestamp(std::string_view bytes) {
  std::size_t begin = std::string_view::npos, end = std::string_view::npos;
  if (bytes.compare(0, 3, "MSH") == 0) {
    const std::string_view value = MshField(bytes, 7);
    if (value.data() != nullptr) {
      begin = static_cast<std::size_t>(value.data() - bytes.data());
      end = begin + value.size();
    }
  } else {
    begin = bytes.find("<MSH.7>");
    end = bytes.find("</MSH.7>");
    if (begin != std::string_view::npos) begin += 7;
  }
  if (begin == std::string_view::npos || end == std::string_view::npos || end < begin) {
    return {bytes, {}};
  }
  return {bytes.substr(0, begin), bytes.substr(end)};
}

bool SameApartFromTimestamp(std::string_view a, std::string_view b) {
  return AroundTimestamp(a) == AroundTimestamp(b);
}

}  // namespace

struct ReceivedStore::Impl {
  Impl(std::unique_ptr<LockedFile> lockedFile, const std::string& file_path)
      : path(file_path), file(std::move(lockedFile)), db(path, "") {}  // schema once checked

  std::string path;
  // Declared first, destroyed last: its descriptor outlives SQLite's.
  std::unique_ptr<LockedFile> file;
  SqliteDatabase db;
  std::unique_ptr<SqliteStatement> begin, commit, sameSender, insert;
  std::array<char, kHeadSize> head{};

  void prepare() {
    SqliteStatement check(db.handle(), "PRAGMA quick_check");
    while (check.step()) {
      const std::string result = check.text(0);
      if (result != "ok") throw StoreError(path + ": damaged: " + result);
    }
    db.execute("BEGIN IMMEDIATE");
    try {
      const bool uniqueKey = SqliteStatement(db.handle(), kUniqueKeyIndex).step();
      if (uniqueKey) db.execute(kSetAsideUniqueKey);
      db.execute(kReceivedSchema);
      if (uniqueKey) db.execute(kMoveFromUniqueKey);
      if (!SqliteStatement(db.handle(), kHasValidation).step()) db.execute(kAddValidation);
      if (!SqliteStatement(db.handle(), kHasSubject).step()) db.execute(kAddSubject);
      db.execute("COMMIT");
    } catch (const StoreError&) {
      rollBackQuietly();
      throw;
    }
    begin = std::make_unique<SqliteStatement>(db.handle(), "BEGIN IMMEDIATE");
    commit = std::make_unique<SqliteStatement>(db.handle(), "COMMIT");
    sameSender = std::make_unique<SqliteStatement>(
        db.handle(),
        "SELECT message FROM received WHERE control_id = ? AND sending_application = ? AND "
        "sending_facility = ?");
    insert = std::make_unique<SqliteStatement>(
        db.handle(),
        "INSERT INTO received (control_id, sending_application, sending_facility, type, peer, "
        "received_at, message, control_id_reused, validation, peer_subject) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!file->readHead(head.data(), head.size()) || std::string_view(head.data()) != kFormatName) {
      throw StoreError(path + ": not a SQLite database");
    }
  }

  void rollBackQuietly() {
    try {
      db.execute("ROLLBACK");
    } catch (const StoreError&) {
      // SQLite rolled back already
    }
  }

  // The file as opened still there under its name, its header whole.
  void checkFile() const {
    const std::string changed = file->changed();
    if (!changed.empty()) throw StoreError(changed);
    std::array<char, kHeadSize> now{};
    if (!file->readHead(now.data(), now.size()) || now != head) {
      throw StoreError("the file's header is damaged");
    }
  }

  // Whether a row of the same sender and control id holds the message (kDuplicate), another
  // (kControlIdReused), or none (kStored).
  Outcome compare(const ReceivedMessage& message, const Header& header) {
    if (header.controlId.empty()) return Outcome::kStored;
    sameSender->reset();
    sameSender->bind(1, header.controlId)
        .bind(2, header.sendingApplication)
        .bind(3, header.sendingFacility);
    Outcome outcome = Outcome::kStored;
    while (sameSender->step()) {
      if (SameApartFromTimestamp(sameSender->text(0), message.bytes)) {
        outcome = Outcome::kDuplicate;
        break;
      }
      outcome = Outcome::kControlIdReused;
    }
    sameSender->reset();
    return outcome;
  }

  void add(const ReceivedMessage& message, const Header& header, bool reused) {
    insert->reset();
    if (header.controlId.empty()) {
      insert->bindNull(1);
    } else {
      insert->bind(1, header.controlId);
    }
    insert->bind(2, header.sendingApplication)
        .bind(3, header.sendingFacility)
        .bind(4, message.type)
        .bind(5, message.peer)
        .bind(6, UtcNow())
        .bindBlob(7, message.bytes)
        .bind(8, std::int64_t{reused ? 1 : 0});
    if (message.validation.empty()) {
      insert->bindNull(9);
    } else {
      insert->bind(9, message.validation);
    }
    if (message.peerSubject.empty()) {
      insert->bindNull(10);
    } else {
      insert->bind(10, message.peerSubject);
    }
    insert->step();
    insert->reset();
  }

  Outcome store(const ReceivedMessage& message) {
    const Header header{MshField(message.er7, 3), MshField(message.er7, 4),
                        MshField(message.er7, 10)};
    begin->reset();
    begin->step();
    try {
      const Outcome outcome = compare(message, header);
      if (outcome != Outcome::kDuplicate)
        add(message, header, outcome == Outcome::kControlIdReused);
      checkFile();
      commit->reset();
      commit->step();
      return outcome;
    } catch (...) {  // std::bad_alloc too: the transaction must not stay open
      rollBackQuietly();
      throw;
    }
  }
};

std::unique_ptr<ReceivedStore> ReceivedStore::open(const std::string& path, std::string* error) {
  try {
    std::unique_ptr<LockedFile> file = LockedFile::open(path, error);
    if (file == nullptr) return nullptr;
    auto impl = std::make_unique<Impl>(std::move(file), path);
    impl->prepare();
    return std::unique_ptr<ReceivedStore>(new ReceivedStore(std::move(impl)));
  } catch (const StoreError& failure) {
    if (error != nullptr) *error = failure.what();
    return nullptr;
  }
}

ReceivedStore::ReceivedStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ReceivedStore::~ReceivedStore() = default;

ReceivedStore::Outcome ReceivedStore::store(const ReceivedMessage& message, std::string* error) {
  try {
    return impl_->store(message);
  } catch (const StoreError& failure) {
    if (error != nullptr) *error = failure.what();
    return Outcome::kFailed;
  }
}

}  // namespace hl7::link
