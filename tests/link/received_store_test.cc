// The receiver's store: what counts as a message sent again, and a file that can no longer be
// trusted answered as a failure rather than kept.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "hl7_received_store.h"

namespace hl7::link {
namespace {

namespace fs = std::filesystem;
using Outcome = ReceivedStore::Outcome;

// Builds a result in which the parts that matter for recognising a repeat can be varied one by
// one: MSH-3, MSH-4, MSH-7, MSH-10 and the measured value. The defaults keep sender and control id
// the same, so a test names only what it changes.
std::string Oru(const std::string& facility, const std::string& time, const std::string& value,
                const std::string& controlId = "20240611-0042",
                const std::string& app = "ANALYZER") {
  return "MSH|^~\\&|" + app + "|" + facility + "|LIS||" + time + "||ORU^R01|" + controlId +
         "|P|2.3.1\rPID|1\rOBX|1|NM|GLU||" + value + "|mmol/L\r";
}

// Gives each test a folder and a database path of its own. The store opens on first use, which
// lets a test put a file at the path beforehand or damage it afterwards.
class ReceivedStoreTest : public ::testing::Test {
 protected:
  ReceivedStoreTest() {
    folder_ = fs::temp_directory_path() /
              ("received_store_test_" +
               std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The same seed and test name give the same folder again, so what an earlier run may have left
    // is cleared before anything is opened.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    path_ = (folder_ / "received.db").string();
  }
  ~ReceivedStoreTest() override {
    // The store is closed before its folder goes, because Windows removes no file that is still
    // held open.
    store_.reset();
    fs::remove_all(folder_);
  }

  // Opens the store when none is open, so resetting store_ and calling this again amounts to
  // restarting the receiver on the same file.
  ReceivedStore& store() {
    if (store_ == nullptr) {
      std::string error;
      store_ = ReceivedStore::open(path_, &error);
      EXPECT_NE(store_, nullptr) << error;
    }
    return *store_;
  }

  // Passes the same text twice, as the bytes received and as their ER7 form. The two differ only
  // for a message that arrived as XML.
  Outcome Store(const std::string& er7, std::string* error = nullptr) {
    return store().store({er7, er7, "ORU^R01", "127.0.0.1:4000"}, error);
  }

  // The rows' control ids and reuse marks, in order, read as a user reads them.
  std::string Rows() {
    // A second, read-only connection is used while the store may still be open, so the result
    // shows rows that were committed and not what the store holds in memory.
    sqlite3* db = nullptr;
    sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* rows = nullptr;
    sqlite3_prepare_v2(db, "SELECT sending_facility, control_id_reused FROM received ORDER BY id",
                       -1, &rows, nullptr);
    std::string text;
    while (sqlite3_step(rows) == SQLITE_ROW) {
      // SQLite's text pointer is good only until the next step, so it is copied at once. An
      // ordinary row adds "LAB-1 " and a reused control id adds "LAB-1(reused) ".
      text += std::string(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0))) +
              (sqlite3_column_int(rows, 1) ? "(reused) " : " ");
    }
    sqlite3_finalize(rows);
    sqlite3_close(db);
    return text;
  }

  fs::path folder_;
  std::string path_;
  std::unique_ptr<ReceivedStore> store_;
};

TEST_F(ReceivedStoreTest, ADuplicateIsTheSameSenderControlIdAndBytesButTheTime) {
  const std::string first = Oru("LAB-1", "20240611101500", "5.4");
  // The rows are stored one after another into the same file, so each outcome depends on those
  // above it. "The correction sent again" is a duplicate only because the 6.9 message was stored
  // just before it; it differs from the very first message.
  const struct {
    const char* name;
    std::string message;
    Outcome outcome;
  } rows[] = {
      {"the same bytes", first, Outcome::kDuplicate},
      {"the same bytes, another MSH-7", Oru("LAB-1", "20240611101731", "5.4"), Outcome::kDuplicate},
      {"other content, the same MSH-10", Oru("LAB-1", "20240611101500", "6.9"),
       Outcome::kControlIdReused},
      {"the correction sent again", Oru("LAB-1", "20240611102000", "6.9"), Outcome::kDuplicate},
      {"another MSH-4", Oru("LAB-2", "20240611101500", "5.4"), Outcome::kStored},
      {"another MSH-3", Oru("LAB-1", "20240611101500", "5.4", "20240611-0042", "OTHER"),
       Outcome::kStored},
      {"another MSH-10", Oru("LAB-1", "20240611101500", "5.4", "20240611-0043"), Outcome::kStored},
      {"no MSH-10", Oru("LAB-3", "20240611101500", "5.4", ""), Outcome::kStored},
      {"no MSH-10 again", Oru("LAB-3", "20240611101500", "5.4", ""), Outcome::kStored},
  };
  ASSERT_EQ(Store(first), Outcome::kStored);
  for (const auto& row : rows) {
    std::string error;
    EXPECT_EQ(Store(row.message, &error), row.outcome) << row.name << ": " << error;
  }
  // Ten messages leave seven rows, as the three duplicates add none. The third and fourth rows
  // from the end differ from the first in MSH-3 and MSH-10, which this listing does not show.
  // Messages without a control id are both kept, since nothing identifies them as repeats.
  EXPECT_EQ(Rows(), "LAB-1 LAB-1(reused) LAB-2 LAB-1 LAB-1 LAB-3 LAB-3 ");
}

TEST_F(ReceivedStoreTest, AnXmlMessageSentAgainWithAnotherTimeIsADuplicate) {
  const auto xml = [](const std::string& time) {
    return "<ORU_R01><MSH><MSH.3><HD.1>A</HD.1></MSH.3><MSH.7><TS.1>" + time +
           "</TS.1></MSH.7><MSH.10>X-1</MSH.10></MSH></ORU_R01>";
  };
  // The ER7 text is the same in both calls, so only the XML bytes differ. The time therefore has
  // to be disregarded in the XML form too, not just in MSH-7 of an ER7 message.
  const std::string er7 = "MSH|^~\\&|A|||||ORU^R01|X-1|P|2.3.1\r";
  const std::string first = xml("20240611101500"), again = xml("20240611101731");
  EXPECT_EQ(store().store({first, er7, "ORU^R01", "peer"}, nullptr), Outcome::kStored);
  EXPECT_EQ(store().store({again, er7, "ORU^R01", "peer"}, nullptr), Outcome::kDuplicate);
}

// What happens to the store's file while the receiver runs: nothing more is acknowledged as kept.
TEST_F(ReceivedStoreTest, AFileThatIsNoLongerTheOneOpenedFails) {
  // Each row harms the file behind an open store and names a word that the error must contain. The
  // lambdas capture nothing, which lets them convert to a plain function pointer.
  const struct {
    const char* name;
    void (*harm)(const fs::path& folder, const std::string& path);
    const char* reason;
  } rows[] = {
#if !defined(_WIN32)  // Windows removes or replaces no file that SQLite holds open
    {"folder removed", [](const fs::path& folder, const std::string&) { fs::remove_all(folder); },
     "removed"},
    {"file replaced",
     [](const fs::path& folder, const std::string& path) {
       // The copy has the same content, so only the file's identity tells it apart. The store's
       // open handle still leads to the old file, and rows written there would be lost to anyone
       // opening the path.
       const fs::path other = folder / "other.db";
       fs::copy_file(path, other);
       fs::rename(other, path);
     },
     "replaced"},
    {"file removed", [](const fs::path&, const std::string& path) { fs::remove(path); }, "removed"},
#endif
    {"header damaged",
     [](const fs::path&, const std::string& path) {
       // Opening for both input and output keeps the file's length and content. The 23 bytes
       // written cover the 16-byte text that marks an SQLite file and a little of the header after
       // it.
       std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
       file.write("garbage garbage garbage", 23);
     },
     "damaged"},
  };
  for (const auto& row : rows) {
    // The store is closed and the folder made anew, so that damage from one row cannot reach the
    // next.
    store_.reset();
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    ASSERT_EQ(Store(Oru("LAB-1", "20240611101500", "5.4")), Outcome::kStored) << row.name;
    row.harm(folder_, path_);
    std::string error;
    // NEXT is a new control id that an undamaged store would accept, so the failure comes from the
    // file alone.
    EXPECT_EQ(Store(Oru("LAB-1", "20240611101500", "6.1", "NEXT"), &error), Outcome::kFailed);
    EXPECT_NE(error.find(row.reason), std::string::npos) << row.name << ": " << error;
    // a message sent again is not acknowledged as kept either
    EXPECT_EQ(Store(Oru("LAB-1", "20240611101500", "5.4")), Outcome::kFailed) << row.name;
  }
}

TEST_F(ReceivedStoreTest, ASecondReceiverOnTheFileIsRefused) {
  // Opens the store and keeps it open, which is what holds the file against the second open below.
  store();
  std::string error;
  EXPECT_EQ(ReceivedStore::open(path_, &error), nullptr);
  EXPECT_NE(error.find("in use by another receiver"), std::string::npos) << error;
  // Closing the first store gives the file up, and the next open succeeds.
  store_.reset();
  EXPECT_NE(ReceivedStore::open(path_, &error), nullptr) << error;
}

TEST_F(ReceivedStoreTest, AFileThatIsNoDatabaseIsRefusedAtOpen) {
  // The temporary stream is closed at the end of this statement, so all 8192 bytes are in the file
  // before the store looks at it.
  std::ofstream(path_, std::ios::binary) << std::string(8192, 'x');
  std::string error;
  EXPECT_EQ(ReceivedStore::open(path_, &error), nullptr);
  EXPECT_NE(error.find(path_), std::string::npos) << error;
}

// The old table's UNIQUE key forbids a second row with the same control id and sender, which is
// just what a reused id needs. The store has to lift that limit without losing the old row.
TEST_F(ReceivedStoreTest, AFileWithTheUniqueKeyOfEarlierVersionsKeepsItsRows) {
  sqlite3* db = nullptr;
  sqlite3_open(path_.c_str(), &db);
  sqlite3_exec(db,
               "CREATE TABLE received (id INTEGER PRIMARY KEY, control_id TEXT, "
               "sending_application TEXT NOT NULL, sending_facility TEXT NOT NULL, type TEXT NOT "
               "NULL, peer TEXT NOT NULL, received_at TEXT NOT NULL, message BLOB NOT NULL, "
               "UNIQUE (control_id, sending_application, sending_facility));"
               "INSERT INTO received VALUES (1, '20240611-0042', 'ANALYZER', 'OLD', 'ORU^R01', "
               "'p', 't', 'MSH|^~\\&|ANALYZER|OLD|LIS||20240611101500||ORU^R01|20240611-0042|P|"
               "2.3.1\rPID|1\rOBX|1|NM|GLU||5.4|mmol/L\r')",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
  // The old row takes part in the comparison: the same content is a repeat, while 6.9 in place of
  // 5.4 is stored beside it and marked as reused.
  EXPECT_EQ(Store(Oru("OLD", "20240611101500", "5.4")), Outcome::kDuplicate);
  EXPECT_EQ(Store(Oru("OLD", "20240611101500", "6.9")), Outcome::kControlIdReused);
  EXPECT_EQ(Rows(), "OLD OLD(reused) ");
}

// A file from before TLS gains the column: its rows without a subject, new ones with theirs.
TEST_F(ReceivedStoreTest, AFileOfAnEarlierVersionKeepsTheSendersCertificateSubjectFromNowOn) {
  // This older table already has the reuse mark but no column for the subject, so the insert lists
  // nine values and the store has to add the missing column on opening.
  sqlite3* db = nullptr;
  sqlite3_open(path_.c_str(), &db);
  sqlite3_exec(db,
               "CREATE TABLE received (id INTEGER PRIMARY KEY, control_id TEXT, "
               "sending_application TEXT NOT NULL, sending_facility TEXT NOT NULL, type TEXT NOT "
               "NULL, peer TEXT NOT NULL, received_at TEXT NOT NULL, message BLOB NOT NULL, "
               "control_id_reused INTEGER NOT NULL DEFAULT 0);"
               "INSERT INTO received VALUES (1, 'OLD-1', 'ANALYZER', 'OLD', 'ORU^R01', 'p', 't', "
               "'MSH|^~\\&|ANALYZER|OLD|LIS||20240611101500||ORU^R01|OLD-1|P|2.3.1\r', 0)",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
  const std::string er7 = Oru("NEW", "20240611101500", "5.4");
  const std::string subject = "CN=analyzer-01,O=Test Lab";
  ReceivedMessage message{er7, er7, "ORU^R01", "127.0.0.1:4000"};
  message.peerSubject = subject;
  EXPECT_EQ(store().store(message, nullptr), Outcome::kStored);
  // The store is closed before the file is read, so the subject is shown to have reached the file.
  store_.reset();
  sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* rows = nullptr;
  // The old row's subject is NULL, for which SQLite returns a null pointer; coalesce turns it into
  // text that a std::string can be built from.
  sqlite3_prepare_v2(db, "SELECT coalesce(peer_subject, 'NULL') FROM received ORDER BY id", -1,
                     &rows, nullptr);
  std::string subjects;
  while (sqlite3_step(rows) == SQLITE_ROW) {
    subjects += std::string(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0))) + ";";
  }
  sqlite3_finalize(rows);
  sqlite3_close(db);
  EXPECT_EQ(subjects, "NULL;" + subject + ";");
}

}  // namespace
}  // namespace hl7::link
