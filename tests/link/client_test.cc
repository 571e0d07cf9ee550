// The client against a scripted loopback peer: which frame is a message's answer, what its code
// makes of it, and the failures that leave it without one.
#include <gtest/gtest.h>

#include "hl7_link.h"
#include "link/loopback_peer.h"

namespace {

using hl7::link::Answer;
using hl7::link::Client;
using hl7::link::Endpoint;
using hl7xml_test::Ack;
using hl7xml_test::LoopbackPeer;
using namespace std::chrono_literals;

// MSH-10 is R-1, since the separator after MSH counts as MSH-1. A scripted acknowledgment has to
// repeat R-1 in MSA-2 to be taken as this message's answer.
const std::string kResult =
    "MSH|^~\\&|ANALYZER|LAB|LIS||20260101||ORU^R01|R-1|P|2.3.1\rPID|1\rOBR|1|S-1\r";

// Each accepted row must also print back as its own text: "[::1]:2575" parses to the host "::1"
// without brackets, and toString has to put them back.
TEST(Endpoint, ParsesHostsPortsAndBracketedIpv6) {
  struct Row {
    const char* text;
    const char* host;  // nullptr: refused
    int port;
  };
  // The port's bounds are tried from both sides: 1 and 65535 pass, 0 and 65536 do not. "::1:2575"
  // is refused because it reads as an IPv6 address in itself, so the brackets are needed to tell
  // where the host ends.
  const Row rows[] = {
      {"127.0.0.1:2575", "127.0.0.1", 2575},
      {"[::1]:2575", "::1", 2575},
      {"localhost:1", "localhost", 1},
      {"lis.example:65535", "lis.example", 65535},
      {"[::1]:0", nullptr, 0},
      {"::1:2575", nullptr, 0},
      {"host", nullptr, 0},
      {":2575", nullptr, 0},
      {"host:", nullptr, 0},
      {"host:65536", nullptr, 0},
      {"host:25a", nullptr, 0},
      {"[]:2575", nullptr, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::string error;
    const std::optional<Endpoint> endpoint = Endpoint::parse(row.text, &error);
    ASSERT_EQ(endpoint.has_value(), row.host != nullptr) << error;
    if (endpoint) {
      EXPECT_EQ(endpoint->host, row.host);
      EXPECT_EQ(endpoint->port, row.port);
      EXPECT_EQ(endpoint->toString(), row.text);
    } else {
      // The whole text when it is no HOST:PORT, the port alone when only that is wrong.
      EXPECT_TRUE(error.find(": expected HOST:PORT") != std::string::npos ||
                  error.find(": not a port (1 to 65535)") != std::string::npos)
          << error;
    }
  }
}

// The peer writes a row's whole reply at once, so the client has to go through the frames in order
// and stop at the first that answers R-1.
TEST(Client, TakesTheFirstAcknowledgmentOfItsOwnControlIdAndToldByItsCode) {
  struct Row {
    const char* name;
    std::string reply;
    Answer::Status status;
    // The first two components of MSH-9: "ACK^R01^ACK" is told as "ACK^R01", and a bare "ACK" as
    // "ACK^" with its second component empty.
    const char* type;
    // How many frames were passed over before the answer.
    std::size_t ignored;
  };
  // A well-formed frame around text that is not HL7. It counts as ignored and does not end the
  // wait.
  const std::string junk = hl7::link::Framed("not a message");
  // In the last row the QCK^Q02 has the right control ID and the code AA, yet its type does not
  // answer a result. The AR behind it decides, giving kRejected with one frame ignored.
  const Row rows[] = {
      {"plain ACK", Ack("R-1", "AA", "ACK"), Answer::kAccepted, "ACK^", 0},
      {"ACK^R01^ACK", Ack("R-1", "AA", "ACK^R01^ACK"), Answer::kAccepted, "ACK^R01", 0},
      {"CA", Ack("R-1", "CA"), Answer::kAccepted, "ACK^R01", 0},
      {"AE", Ack("R-1", "AE"), Answer::kError, "ACK^R01", 0},
      {"CE", Ack("R-1", "CE"), Answer::kError, "ACK^R01", 0},
      {"AR", Ack("R-1", "AR"), Answer::kRejected, "ACK^R01", 0},
      {"CR", Ack("R-1", "CR"), Answer::kRejected, "ACK^R01", 0},
      {"stale, junk, then its own", Ack("R-0") + junk + Ack("R-1"), Answer::kAccepted, "ACK^R01",
       2},
      {"a QCK^Q02 answers no result", Ack("R-1", "AA", "QCK^Q02") + Ack("R-1", "AR"),
       Answer::kRejected, "ACK^R01", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The script refers to the row. The peer is destroyed, and its thread joined, at the end of
    // each pass, so the row outlives it.
    LoopbackPeer peer([&](const std::string&, int) { return row.reply; });
    ASSERT_TRUE(peer.ready());
    Client client("127.0.0.1", peer.port(), 2s);
    const Answer answer = client.send(kResult);
    EXPECT_EQ(answer.status, row.status) << answer.error;
    EXPECT_EQ(answer.type, row.type);
    EXPECT_EQ(answer.controlId, "R-1");
    EXPECT_EQ(answer.ignored.size(), row.ignored);
    EXPECT_EQ(answer.attempts, 1);
  }
}

// The acknowledgment for OTHER comes first and must not be taken despite its AA. The QCK^Q02 has
// Q-2 as its own MSH-10 and repeats Q-1 only in MSA-2, so the match rests on MSA-2.
TEST(Client, AQueryIsAnsweredByItsQueryAcknowledgment) {
  LoopbackPeer peer([](const std::string& frame, int) {
    return Ack("OTHER", "AA") +
           hl7::link::Framed("MSH|^~\\&|LIS||||20260101||QCK^Q02|Q-2|P|2.3.1\rMSA|AA|" +
                             hl7::link::ControlIdOf(frame) + "\rQAK|SR|OK\r");
  });
  ASSERT_TRUE(peer.ready());
  Client client("127.0.0.1", peer.port(), 2s);
  const Answer answer =
      client.send("MSH|^~\\&|A||||20260101||QRY^Q02|Q-1|P|2.3.1\rQRD|20260101|R|I|Q-1\r");
  EXPECT_EQ(answer.status, Answer::kAccepted) << answer.error;
  EXPECT_EQ(answer.type, "QCK^Q02");
  ASSERT_EQ(answer.ignored.size(), 1u);
  // Ack gives that frame the MSH-10 "A-OTHER", so the controlId reported here is the one from
  // MSA-2.
  EXPECT_EQ(answer.ignored[0].controlId, "OTHER");
}

TEST(Client, WithoutAnAnswerSaysWhyAndResendsOnlyWhenAsked) {
  struct Row {
    const char* name;
    // Called with the number of times the same MSH-10 has come. Each row has its own peer, so the
    // count starts again at 1.
    LoopbackPeer::Script script;
    int retries;
    Answer::Status status;
    int attempts;
    // Looked for anywhere in the answer's error, so a row may give just a part of it.
    const char* error;
  };
  // An empty reply leaves the connection open and silent, while kClose drops it. In the third row
  // the first R-1 is met by a close and the resend, counted as n = 2 on the new connection, gets
  // its acknowledgment.
  const Row rows[] = {
      {"silence", [](const std::string&, int) { return std::string(); }, 0, Answer::kNone, 1,
       "waiting for the answer timed out after 300 ms"},
      {"closed", [](const std::string&, int) { return LoopbackPeer::kClose; }, 0, Answer::kNone, 1,
       "the peer closed the connection"},
      {"answered on the resend",
       [](const std::string&, int n) { return n == 1 ? LoopbackPeer::kClose : Ack("R-1"); }, 1,
       Answer::kAccepted, 2, ""},
      {"silent twice", [](const std::string&, int) { return std::string(); }, 1, Answer::kNone, 2,
       "timed out"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LoopbackPeer peer(row.script);
    ASSERT_TRUE(peer.ready());
    // The silent rows wait this time out. The first row's error text names the 300 ms, so the two
    // must change together.
    Client client("127.0.0.1", peer.port(), 300ms);
    int notices = 0;
    client.setRetryNotice([&](const std::string&) { ++notices; });
    const Answer answer = client.send(kResult, row.retries);
    EXPECT_EQ(answer.status, row.status);
    EXPECT_EQ(answer.attempts, row.attempts);
    // The first attempt is not announced: two attempts give one notice and one reconnect.
    EXPECT_EQ(notices, row.attempts - 1);
    EXPECT_EQ(client.reconnects(), row.attempts - 1);
    EXPECT_NE(answer.error.find(row.error), std::string::npos) << answer.error;
  }
}

TEST(Client, ConnectsByLocalhostAndIpv6AndReportsARefusal) {
  LoopbackPeer v4([](const std::string&, int) { return Ack("R-1"); });
  ASSERT_TRUE(v4.ready());
  Client byName("localhost", v4.port(), 2s);
  EXPECT_EQ(byName.send(kResult).status, Answer::kAccepted);

  // On a host without IPv6 the peer is not ready and this part is passed over.
  LoopbackPeer v6([](const std::string&, int) { return Ack("R-1"); }, true);
  if (v6.ready()) {
    Client byAddress("::1", v6.port(), 2s);
    EXPECT_EQ(byAddress.send(kResult).status, Answer::kAccepted);
  }

  // Gives a port that nobody listens on: the system picks it for a peer, which closes its listener
  // as the lambda returns.
  const int port = [] {
    LoopbackPeer gone([](const std::string&, int) { return std::string(); });
    return gone.port();
  }();
  Client refused("127.0.0.1", port, 2s);
  std::string error;
  EXPECT_FALSE(refused.connect(&error));
  EXPECT_NE(error.find("127.0.0.1:" + std::to_string(port) + ": "), std::string::npos) << error;
}

}  // namespace
