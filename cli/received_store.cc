// The received table: a unique key on the sender's control id, application and facility, so a
// message re-sent after a lost ACK is recognised.
#include "received_store.h"

#include "er7_fields.h"

namespace hl7xml_cli {

// IF NOT EXISTS lets the same text run on a new file and on an existing one. SQLite treats NULLs
// in a UNIQUE key as different from each other, so rows without a control id do not conflict.
const char* const kReceivedSchema = R"(
CREATE TABLE IF NOT EXISTS received (
  id INTEGER PRIMARY KEY,             -- in the order received
  control_id TEXT,                    -- MSH-10; NULL when the message has none
  sending_application TEXT NOT NULL,  -- MSH-3
  sending_facility TEXT NOT NULL,     -- MSH-4
  type TEXT NOT NULL,                 -- MSH-9, as ORU^R01
  peer TEXT NOT NULL,                 -- address:port it came from
  received_at TEXT NOT NULL,          -- UTC, 2026-01-31T12:00:00.000Z
  message BLOB NOT NULL,              -- the bytes without the frame
  UNIQUE (control_id, sending_application, sending_facility)
);)";

// The statement is prepared on the handle of db_, so db_ must stay declared before insert_ in the
// class.
ReceivedStore::ReceivedStore(const std::string& path)
    : db_(path, kReceivedSchema),
      insert_(db_.handle(),
              "INSERT INTO received (control_id, sending_application, sending_facility, type, "
              "peer, received_at, message) VALUES (?, ?, ?, ?, ?, ?, ?) "
              "ON CONFLICT DO NOTHING") {}

bool ReceivedStore::store(const MessageIdentity& message, const std::string& peer) {
  const std::string controlId = Er7Field(message.er7, "MSH", 10);
  // The one prepared statement serves every call; SQLite refuses new bindings on a statement that
  // has been stepped until it is reset.
  insert_.reset();
  if (controlId.empty()) {
    // Bound as an empty string, two messages without MSH-10 from the same sender would count as
    // duplicates and the second would be dropped.
    insert_.bindNull(1);
  } else {
    insert_.bind(1, controlId);
  }
  insert_.bind(2, Er7Field(message.er7, "MSH", 3))
      .bind(3, Er7Field(message.er7, "MSH", 4))
      .bind(4, message.type)
      .bind(5, peer)
      .bind(6, UtcTimestamp())
      .bindBlob(7, message.text);
  insert_.step();
  // ON CONFLICT DO NOTHING makes a duplicate a successful step that changes no row, so the row
  // count is what tells new from known.
  return db_.changes() > 0;
}

}  // namespace hl7xml_cli
