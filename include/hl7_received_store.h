// A receiver's store: every received message committed to a SQLite file before it is
// acknowledged, a message sent again recognised, and a store that can no longer keep what it is
// given said so rather than acknowledged. Never throws but std::bad_alloc.
#ifndef HL7XML_HL7_RECEIVED_STORE_H_
#define HL7XML_HL7_RECEIVED_STORE_H_

#include <memory>
#include <string>
#include <string_view>

#include "HL7XML.h"  // HL7XML_API

namespace hl7::link {

// The table, as a user reads it with sqlite3 (the README shows it too).
HL7XML_API extern const char* const kReceivedSchema;

// One received message as the store keeps it.
struct ReceivedMessage {
  std::string_view bytes;  // as received, without the frame: kept, and compared for duplicates
  std::string_view er7;    // the same in ER7 (the bytes themselves for an ER7 message): MSH read
  std::string_view type;   // MSH-9, as ORU^R01
  std::string_view peer;   // address:port it came from
  std::string_view validation = {};   // its validation report as JSON; empty: not validated (NULL)
  std::string_view peerSubject = {};  // its TLS certificate's subject; empty: none (NULL)
};

class HL7XML_API ReceivedStore {
 public:
  enum class Outcome {
    kStored,
    kDuplicate,        // the same MSH-3, MSH-4 and MSH-10 and the same bytes but MSH-7: not stored
    kControlIdReused,  // the same MSH-3, MSH-4 and MSH-10, other content: stored, the row says so
    kFailed,           // nothing stored: the message is not to be acknowledged as kept
  };

  // Opens or creates the file, takes its lock and checks it (PRAGMA quick_check). Null, with the
  // reason in *error, when another receiver holds it or it cannot be opened, created or trusted.
  static std::unique_ptr<ReceivedStore> open(const std::string& path, std::string* error);
  ~ReceivedStore();
  ReceivedStore(const ReceivedStore&) = delete;
  ReceivedStore& operator=(const ReceivedStore&) = delete;

  // Stores the message with the time, committed to disk on return unless a duplicate. Before
  // answering, checks that the path still names the opened file and that its header is whole;
  // kFailed with the reason in *error when not, or when SQLite reports an error.
  Outcome store(const ReceivedMessage& message, std::string* error);

 private:
  struct Impl;
  explicit ReceivedStore(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace hl7::link

#endif  // HL7XML_HL7_RECEIVED_STORE_H_
