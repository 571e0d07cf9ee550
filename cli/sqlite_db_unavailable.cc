// The store in a tool built without SQLite (the Windows tool): every use says so, exit 2.
#include "exit_codes.h"
#include "sqlite_db.h"

namespace hl7xml_cli {
namespace {

// Being noreturn, it lets the members below that have a return type consist of this call alone,
// without a return statement.
[[noreturn]] void Unavailable() {
  throw InputError(
      "this hl7xml is built without SQLite: queue and listen --store need the "
      "Linux tool");
}

}  // namespace

// Since this constructor always throws, no SqliteStatement ever exists; the other members are
// defined so that callers written against sqlite_db.h still link.
SqliteStatement::SqliteStatement(sqlite3* db, const char*) : db_(db) { Unavailable(); }
SqliteStatement::~SqliteStatement() = default;
SqliteStatement& SqliteStatement::bind(int, std::string_view) { Unavailable(); }
SqliteStatement& SqliteStatement::bindBlob(int, std::string_view) { Unavailable(); }
SqliteStatement& SqliteStatement::bind(int, std::int64_t) { Unavailable(); }
SqliteStatement& SqliteStatement::bindNull(int) { Unavailable(); }
bool SqliteStatement::step() { Unavailable(); }
// The only non-special member that does not throw, and no object exists to call it on.
void SqliteStatement::reset() {}
std::string SqliteStatement::text(int) const { Unavailable(); }
std::int64_t SqliteStatement::number(int) const { Unavailable(); }
bool SqliteStatement::isNull(int) const { Unavailable(); }

// Throws before any file is opened or created, so db_ stays null and the defaulted destructor has
// nothing to close.
SqliteDatabase::SqliteDatabase(const std::string& path, const char*) : path_(path) {
  Unavailable();
}
SqliteDatabase::~SqliteDatabase() = default;
void SqliteDatabase::execute(const char*) { Unavailable(); }
std::int64_t SqliteDatabase::changes() const { Unavailable(); }
std::int64_t SqliteDatabase::lastInsertId() const { Unavailable(); }

}  // namespace hl7xml_cli
