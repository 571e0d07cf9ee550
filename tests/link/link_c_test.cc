// The C interface of the link and the outbox, as a C host calls it.
#include <gtest/gtest.h>

#include <string>

#include "hl7_link.h"
#include "hl7xml_c.h"
#include "link/loopback_peer.h"
#include "support/scratch_directory.h"

namespace {

using hl7xml_test::Ack;
using hl7xml_test::LoopbackPeer;

// The control ID is C-1, which the scripts below repeat in MSA-2.
const std::string kResult = "MSH|^~\\&|A|B|LIS||20260101||ORU^R01|C-1|P|2.3.1\rPID|1\r";

// AA returns 0, AE 1 and AR 2. An error or a rejection is still an answer, so the answer text is
// set and the link's error stays empty for all three codes.
TEST(LinkC, SendsAndTellsTheAnswerByItsCode) {
  for (const char* code : {"AA", "AE", "AR"}) {
    SCOPED_TRACE(code);
    LoopbackPeer peer([&](const std::string&, int) { return Ack("C-1", code); });
    ASSERT_TRUE(peer.ready());
    char error[256];
    hl7xml_link* link = hl7xml_link_connect("127.0.0.1", peer.port(), 2000, error, sizeof error);
    ASSERT_NE(link, nullptr) << error;
    char* answer = nullptr;
    std::size_t length = 0;
    const int result = hl7xml_link_send(link, kResult.data(), kResult.size(), 0, &answer, &length);
    EXPECT_EQ(result, std::string(code) == "AA" ? 0 : std::string(code) == "AE" ? 1 : 2);
    ASSERT_NE(answer, nullptr);
    // The answer is read by its length, then released with hl7xml_free, as the caller owns it.
    EXPECT_NE(std::string(answer, length).find(std::string("MSA|") + code + "|C-1"),
              std::string::npos);
    EXPECT_STREQ(hl7xml_link_error(link), "");
    hl7xml_free(answer);
    hl7xml_link_close(link);
  }
}

// A failed connect returns null and writes its reason into the caller's buffer; a failed send
// returns -1 and leaves the reason with the link.
TEST(LinkC, FailuresGiveNullOrMinusOneWithTheReason) {
  char error[256] = "x";
  EXPECT_EQ(hl7xml_link_connect("127.0.0.1", 0, 1000, error, sizeof error), nullptr);
  EXPECT_NE(std::string(error).find("port"), std::string::npos) << error;
  EXPECT_EQ(hl7xml_link_connect(nullptr, 2575, 1000, error, sizeof error), nullptr);
  EXPECT_EQ(hl7xml_link_connect("127.0.0.1", 2575, 0, error, sizeof error), nullptr);

  LoopbackPeer silent([](const std::string&, int) { return std::string(); });
  ASSERT_TRUE(silent.ready());
  hl7xml_link* link = hl7xml_link_connect("127.0.0.1", silent.port(), 2000, error, sizeof error);
  ASSERT_NE(link, nullptr) << error;
  // Starts as a non-null value that is never dereferenced, so the check after the send shows that
  // a failure sets it to null.
  char* answer = reinterpret_cast<char*>(1);
  // The error names the 200 ms given here, not the 2000 ms of the connect. The length may be null
  // when the caller does not want it.
  EXPECT_EQ(hl7xml_link_send(link, kResult.data(), kResult.size(), 200, &answer, nullptr), -1);
  EXPECT_EQ(answer, nullptr);
  EXPECT_STREQ(hl7xml_link_error(link), "waiting for the answer timed out after 200 ms");
  EXPECT_EQ(hl7xml_link_send(nullptr, kResult.data(), kResult.size(), 0, nullptr, nullptr), -1);
  hl7xml_link_close(link);
  // Closing null is allowed and does nothing, as with the outbox below.
  hl7xml_link_close(nullptr);
}

// One message is stored, a second text is refused, and the stored one is sent to a peer that
// answers CR, so it ends as rejected.
TEST(OutboxC, AddsSendsAndLists) {
  hl7xml_test::ScratchDirectory scratch;
  const std::string path = (scratch.path() / "outbox.db").string();
  char error[256];
  hl7xml_outbox* outbox = hl7xml_outbox_open(path.c_str(), error, sizeof error);
  ASSERT_NE(outbox, nullptr) << error;
  EXPECT_EQ(hl7xml_outbox_add(outbox, kResult.data(), kResult.size(), "first.hl7"), 1);
  // The refused text adds nothing to the outbox: the send below counts one message in all.
  EXPECT_EQ(hl7xml_outbox_add(outbox, "{}", 2, nullptr), -1);
  EXPECT_NE(std::string(hl7xml_outbox_error(outbox)).find("not an HL7 message"), std::string::npos);
  LoopbackPeer peer([](const std::string&, int) { return Ack("C-1", "CR"); });
  ASSERT_TRUE(peer.ready());
  // Both start at -1, so the 0 expected for accepted can only come from the call having written
  // it.
  std::int64_t accepted = -1, rejected = -1;
  EXPECT_EQ(hl7xml_outbox_send(outbox, "127.0.0.1", peer.port(), 2000, 0, 0, &accepted, &rejected),
            HL7XML_OUTBOX_REJECTED);
  EXPECT_EQ(accepted, 0);
  EXPECT_EQ(rejected, 1);
  std::size_t length = 0;
  char* list = hl7xml_outbox_list(outbox, &length);
  ASSERT_NE(list, nullptr);
  const std::string lines(list, length);
  hl7xml_free(list);
  // Finding the text at position 0 makes this a prefix check: the tab-separated line shows the
  // state, the control ID C-1 and the code CR, and may go on after them.
  EXPECT_EQ(lines.rfind("1\trejected\t1\tC-1\tCR\t", 0), 0u) << lines;
  EXPECT_EQ(lines.back(), '\n');
  hl7xml_outbox_close(outbox);
  hl7xml_outbox_close(nullptr);
}

}  // namespace
