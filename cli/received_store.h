// listen --store: every received message kept in SQLite before it is acknowledged, once per
// MSH-10, MSH-3 and MSH-4.
#ifndef HL7XML_CLI_RECEIVED_STORE_H_
#define HL7XML_CLI_RECEIVED_STORE_H_

#include <string>

#include "message_read.h"
#include "sqlite_db.h"

namespace hl7xml_cli {

// The table, as a user reads it with sqlite3 (the README shows it too).
extern const char* const kReceivedSchema;

class ReceivedStore {
 public:
  // Opens or creates the file. Throws StoreError.
  explicit ReceivedStore(const std::string& path);

  // Stores the message with the peer and the time, committed to disk on return: true. False,
  // storing nothing, when a message with the same MSH-10, MSH-3 and MSH-4 is stored already (a
  // message without MSH-10 is always stored). Throws StoreError when it cannot write.
  bool store(const MessageIdentity& message, const std::string& peer);

 private:
  SqliteDatabase db_;
  SqliteStatement insert_;
};

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_RECEIVED_STORE_H_
