// The outbox: messages kept and delivered in order, retried, refused, and one sender at a time.
#include <gtest/gtest.h>

#include <mutex>

#ifdef _WIN32
#include <process.h>
// The Windows runtime spells the function with an underscore. This alias lets the lock test below
// build its expected error text with one spelling on both platforms.
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include "hl7_outbox.h"
#include "link/loopback_peer.h"
#include "link/process_lock.h"
#include "support/scratch_directory.h"

namespace {

using hl7::link::Answer;
using hl7::link::Client;
using hl7::link::Outbox;
using hl7::link::OutboxEntry;
using hl7::link::OutboxEvent;
using hl7::link::OutboxSendPolicy;
using hl7::link::OutboxSendResult;
using hl7xml_test::Ack;
using hl7xml_test::LoopbackPeer;
using hl7xml_test::ScratchDirectory;
using namespace std::chrono_literals;

// Builds a small ER7 result of two segments, each ended by a carriage return, with the given id in
// MSH-10. The peers read that id back with ControlIdOf to address their acknowledgements.
std::string Result(const std::string& controlId) {
  return "MSH|^~\\&|ANALYZER|LAB|LIS||20260101||ORU^R01|" + controlId + "|P|2.3.1\rPID|1\r";
}

// Copies what list hands to its callback, one entry per call. A failed listing is recorded as a
// test failure and whatever was gathered is still returned. Tests index the result, so they count
// on the order in which messages were added.
std::vector<OutboxEntry> Entries(Outbox& outbox) {
  std::vector<OutboxEntry> entries;
  std::string error;
  EXPECT_TRUE(outbox.list([&](const OutboxEntry& entry) { entries.push_back(entry); }, &error))
      << error;
  return entries;
}

// Opens an outbox and adds all messages in a single batch: a count of 3 gives R-1, R-2 and R-3.
// One id has to come back per message.
std::unique_ptr<Outbox> Filled(const std::string& path, int count) {
  std::string error;
  std::unique_ptr<Outbox> outbox = Outbox::open(path, &error);
  EXPECT_TRUE(outbox) << error;
  std::vector<Outbox::Added> added;
  for (int i = 1; i <= count; ++i) added.push_back({"test", Result("R-" + std::to_string(i))});
  std::vector<std::int64_t> ids;
  EXPECT_TRUE(outbox->add(added, &ids, &error)) << error;
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(count));
  return outbox;
}

// R-3 is answered AR and the others AA, so five messages give four accepted and one rejected. A
// refusal settles its message as finally as an acceptance does, and R-4 and R-5 still follow.
TEST(Outbox, DeliversInOrderAcceptingAndRejectingByTheAnswer) {
  ScratchDirectory scratch;
  auto outbox = Filled((scratch.path() / "outbox.db").string(), 5);
  std::mutex mutex;  // the peer's thread writes the order, this one reads it
  std::vector<std::string> order;
  LoopbackPeer peer([&](const std::string& frame, int) {
    const std::string id = hl7::link::ControlIdOf(frame);
    std::lock_guard<std::mutex> lock(mutex);
    order.push_back(id);
    return Ack(id, id == "R-3" ? "AR" : "AA");
  });
  ASSERT_TRUE(peer.ready());
  Client client("127.0.0.1", peer.port(), 2s);
  int settled = 0;
  const OutboxSendResult result =
      outbox->send(client, OutboxSendPolicy(), [&](const OutboxEvent& event) {
        EXPECT_EQ(event.kind, OutboxEvent::kSettled);
        ++settled;
      });
  EXPECT_EQ(result.status, OutboxSendResult::kDone) << result.error;
  EXPECT_EQ(result.accepted, 4);
  EXPECT_EQ(result.rejected, 1);
  EXPECT_EQ(settled, 5);
  {
    // The lock is dropped at the end of this block, before the second send below, whose handler
    // would need it if a message did go out.
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(order, (std::vector<std::string>{"R-1", "R-2", "R-3", "R-4", "R-5"}));
  }
  // All five messages travel over one connection; a reconnect per message would count 5 here.
  EXPECT_EQ(peer.connections(), 1);
  const std::vector<OutboxEntry> entries = Entries(*outbox);
  ASSERT_EQ(entries.size(), 5u);
  for (const OutboxEntry& entry : entries) {
    SCOPED_TRACE(entry.controlId);
    EXPECT_EQ(entry.state, entry.controlId == "R-3" ? "rejected" : "accepted");
    EXPECT_EQ(entry.attempts, 1);
    EXPECT_EQ(entry.answerCode, entry.controlId == "R-3" ? "AR" : "AA");
    EXPECT_FALSE(entry.doneAt.empty());
  }
  // Nothing is left to send: a second run sends nothing.
  EXPECT_EQ(outbox->send(client, OutboxSendPolicy()).accepted, 0);
}

// AE neither accepts nor rejects, so the first message stays pending and is tried again until the
// policy's time is used up.
TEST(Outbox, RetriesAnAnswerThatSettlesNothingAndGivesUpWithTheMessagePending) {
  ScratchDirectory scratch;
  auto outbox = Filled((scratch.path() / "outbox.db").string(), 2);
  LoopbackPeer peer(
      [](const std::string& frame, int) { return Ack(hl7::link::ControlIdOf(frame), "AE"); });
  ASSERT_TRUE(peer.ready());
  Client client("127.0.0.1", peer.port(), 2s);
  OutboxSendPolicy policy;
  // With a first pause of 20 ms, at least one retry fits into the 150 ms allowed. The exact number
  // depends on timing, so the test counts events and compares the attempts with them.
  policy.retryFor = 150ms;
  policy.firstPause = 20ms;
  int retries = 0, gaveUp = 0;
  const OutboxSendResult result = outbox->send(client, policy, [&](const OutboxEvent& event) {
    retries += event.kind == OutboxEvent::kRetrying;
    gaveUp += event.kind == OutboxEvent::kGaveUp;
    EXPECT_EQ(event.failure, "answered AE");
  });
  EXPECT_EQ(result.status, OutboxSendResult::kGaveUp);
  EXPECT_GE(retries, 1);
  EXPECT_EQ(gaveUp, 1);
  const std::vector<OutboxEntry> entries = Entries(*outbox);
  EXPECT_EQ(entries[0].state, "pending");
  // The first attempt has no retry event before it, and each retry event is followed by one more
  // attempt: 3 retries make 4 attempts.
  EXPECT_EQ(entries[0].attempts, retries + 1);
  EXPECT_EQ(entries[0].lastError, "answered AE");
  EXPECT_EQ(entries[0].answerCode, "AE");
  // The second message is not tried while the first is unsettled, since passing it would break the
  // order of delivery.
  EXPECT_EQ(entries[1].attempts, 0);
}

TEST(Outbox, RefusesTextThatIsNoMessageAndStoresNothingOfTheBatch) {
  ScratchDirectory scratch;
  std::string error;
  auto outbox = Outbox::open((scratch.path() / "outbox.db").string(), &error);
  ASSERT_TRUE(outbox) << error;
  // The first text is a good message and the second is JSON. The batch stands or falls as a whole,
  // so R-1 must not be stored either. The error names the source given with the refused text.
  EXPECT_FALSE(outbox->add({{"a.hl7", Result("R-1")}, {"b.json", "{\"x\": 1}"}}, nullptr, &error));
  EXPECT_NE(error.find("b.json: not an HL7 message"), std::string::npos) << error;
  EXPECT_TRUE(Entries(*outbox).empty());
}

TEST(Outbox, OneSenderAtATime) {
  ScratchDirectory scratch;
  const std::string path = (scratch.path() / "outbox.db").string();
  auto outbox = Filled(path, 1);
  hl7::link::ProcessLock other;
  std::string error;
  bool held = false;
  // The lock is taken through a separate ProcessLock on the path derived from the outbox's own.
  // Both holders live in this process, which is why the refusal below names this process's id.
  ASSERT_TRUE(other.acquire(Outbox::lockPath(path), false, &error, &held)) << error;
  Client client("127.0.0.1", 9, 1s);
  const OutboxSendResult refused = outbox->send(client, OutboxSendPolicy());
  EXPECT_EQ(refused.status, OutboxSendResult::kLocked);
  EXPECT_EQ(refused.error, "locked by process " + std::to_string(getpid()));
  // A refused run leaves the message untouched and costs it no attempt.
  EXPECT_EQ(Entries(*outbox)[0].attempts, 0);

  // Once the lock is free, the same outbox object can send: a refusal does not stick to it.
  other.release();
  LoopbackPeer peer(
      [](const std::string& frame, int) { return Ack(hl7::link::ControlIdOf(frame)); });
  ASSERT_TRUE(peer.ready());
  Client reachable("127.0.0.1", peer.port(), 2s);
  EXPECT_EQ(outbox->send(reachable, OutboxSendPolicy()).status, OutboxSendResult::kDone);
}

}  // namespace
