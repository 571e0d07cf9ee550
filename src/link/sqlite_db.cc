// The SQLite store on top of the C API of Debian's libsqlite3.
#include "sqlite_db.h"

#include <sqlite3.h>

namespace hl7::link {
namespace {

// How long a write waits for another process's lock before it counts as failed.
constexpr int kBusyTimeoutMs = 2000;

// sqlite3_errmsg describes the latest call on the connection, so this must run before any other
// SQLite call on it. The text is copied into the exception.
[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
  throw StoreError(what + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory"));
}

}  // namespace

SqliteStatement::SqliteStatement(sqlite3* db, const char* sql) : db_(db) {
  // On failure SQLite leaves statement_ null, so nothing leaks although the destructor doesn't run
  // after a throw.
  if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) Fail(db, "preparing");
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(statement_); }

SqliteStatement& SqliteStatement::bind(int index, std::string_view text) {
  // SQLite refuses to bind while a statement is partway through its rows: call reset first. The
  // explicit length lets the text contain zero bytes.
  if (sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8) != SQLITE_OK) {
    Fail(db_, "binding");
  }
  return *this;
}

SqliteStatement& SqliteStatement::bindBlob(int index, std::string_view bytes) {
  // A zero-length blob needs a non-null pointer, or SQLite stores NULL.
  if (sqlite3_bind_blob64(statement_, index, bytes.empty() ? "" : bytes.data(), bytes.size(),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
    Fail(db_, "binding");
  }
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t number) {
  if (sqlite3_bind_int64(statement_, index, number) != SQLITE_OK) Fail(db_, "binding");
  return *this;
}

SqliteStatement& SqliteStatement::bindNull(int index) {
  if (sqlite3_bind_null(statement_, index) != SQLITE_OK) Fail(db_, "binding");
  return *this;
}

bool SqliteStatement::step() {
  const int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  // The message is copied before the reset, which may change it. The reset ends the failed run so
  // that the statement can be used again.
  const std::string message = sqlite3_errmsg(db_);
  sqlite3_reset(statement_);
  throw StoreError("writing the store: " + message);
}

void SqliteStatement::reset() {
  // The result is ignored, because it only repeats an error that step has already thrown.
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

std::string SqliteStatement::text(int column) const {
  // The pointer is fetched before the size, the order SQLite asks for, so that the size matches
  // the form returned. Zero bytes inside the value are kept.
  const void* bytes = sqlite3_column_blob(statement_, column);
  const int size = sqlite3_column_bytes(statement_, column);
  return bytes != nullptr ? std::string(static_cast<const char*>(bytes), size) : std::string();
}

std::int64_t SqliteStatement::number(int column) const {
  // NULL reads as 0; isNull tells the two apart.
  return sqlite3_column_int64(statement_, column);
}

bool SqliteStatement::isNull(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

SqliteDatabase::SqliteDatabase(const std::string& path, const char* schema) : path_(path) {
  // NOMUTEX drops SQLite's lock on the connection, so two threads must not use it or its
  // statements at once.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
    // A failed open usually still yields a handle that must be closed; closing null does nothing.
    sqlite3_close(db_);
    throw StoreError(path + ": " + message);
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  try {
    execute("PRAGMA journal_mode=WAL");
    execute("PRAGMA synchronous=FULL");
    // Runs at every open, so the schema must accept tables that already exist.
    execute(schema);
  } catch (...) {
    // The destructor doesn't run for a constructor that throws, so the connection is closed here.
    sqlite3_close(db_);
    throw;
  }
}

// Statements must be destroyed first: sqlite3_close refuses while any are left.
SqliteDatabase::~SqliteDatabase() { sqlite3_close(db_); }

void SqliteDatabase::execute(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // SQLite allocated the message, so it is copied and then freed before the throw.
    const std::string text = message != nullptr ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    throw StoreError(path_ + ": " + text);
  }
}

std::int64_t SqliteDatabase::changes() const { return sqlite3_changes64(db_); }

std::int64_t SqliteDatabase::lastInsertId() const { return sqlite3_last_insert_rowid(db_); }

}  // namespace hl7::link
