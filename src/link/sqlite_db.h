// The link's SQLite stores: one database file in WAL mode with synchronous=FULL, so a committed
// write survives a crash or a power cut, and statements that take their values only as bound
// parameters.
#ifndef HL7XML_LINK_SQLITE_DB_H_
#define HL7XML_LINK_SQLITE_DB_H_

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace hl7::link {

// A failed read or write of the store (disk full, locked, damaged file).
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SqliteStatement {
 public:
  SqliteStatement(sqlite3* db, const char* sql);  // throws StoreError
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // Parameters count from 1. Texts and blobs are copied by SQLite.
  SqliteStatement& bind(int index, std::string_view text);
  SqliteStatement& bindBlob(int index, std::string_view bytes);
  SqliteStatement& bind(int index, std::int64_t number);
  SqliteStatement& bindNull(int index);
  // The next row: true while there is one, false when done. Throws StoreError.
  bool step();
  void reset();                        // for running it again; keeps nothing bound
  std::string text(int column) const;  // NULL reads as empty
  std::int64_t number(int column) const;
  bool isNull(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

class SqliteDatabase {
 public:
  // Opens (creating it when absent) the file, sets WAL and synchronous=FULL and runs schema.
  // Throws StoreError when it cannot.
  SqliteDatabase(const std::string& path, const char* schema);
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  void execute(const char* sql);  // statements without parameters; throws StoreError
  std::int64_t changes() const;   // rows changed by the last statement
  std::int64_t lastInsertId() const;
  sqlite3* handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
  std::string path_;
};

}  // namespace hl7::link

#endif  // HL7XML_LINK_SQLITE_DB_H_
