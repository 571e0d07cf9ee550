// TLS between the library's own ends over loopback, with the certificates that
// make_certificates.sh makes for each run in certs/: frames both ways, subjects, and each way a
// handshake fails, named.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <ostream>
#include <thread>

#include "hl7_link.h"
#include "hl7_link_security.h"
#include "hl7xml_c.h"
#include "link/loopback.h"
#include "link/socket_io.h"
#include "support/scratch_directory.h"

namespace hl7::link {
namespace {

using namespace std::chrono_literals;
using test::SocketPair;

// Exchange compares both texts byte for byte. The message has 66 bytes, 69 once framed. The answer
// repeats its control id, 42, in MSA-2, which lets the link match the two.
const std::string kMessage = "MSH|^~\\&|ANALYZER|LAB|LIS|HOSP|20240611120000||ORU^R01|42|P|2.3.1\r";
const std::string kAnswer =
    "MSH|^~\\&|LIS|HOSP|ANALYZER|LAB|20240611120001||ACK^R01|43|P|2.3.1\r"
    "MSA|AA|42\r";

// The paths are relative, so the tests have to run in the folder that holds certs/.
std::string Certificate(const std::string& name) { return "certs/" + name + ".pem"; }
std::string Key(const std::string& name) { return "certs/" + name + ".key"; }
// Wraps a message for MLLP: one start byte in front, two end bytes behind.
std::string Framed(const std::string& message) { return "\x0b" + message + "\x1c\r"; }
// A deadline is a point in time, not a duration. Calling this for each operation gives each a
// fresh five seconds.
Deadline Soon() { return std::chrono::steady_clock::now() + 5s; }

// A client that checks the server against the test CA but shows no certificate of its own.
TlsClientSettings TrustingClient() {
  TlsClientSettings settings;
  settings.caFiles = {Certificate("ca")};
  return settings;
}

TlsClientSettings MutualClient(const std::string& name = "client") {
  TlsClientSettings settings = TrustingClient();
  settings.certificateFile = Certificate(name);
  settings.keyFile = Key(name);
  return settings;
}

// A mutual server is one given a CA for its clients; naming that CA is what makes a client
// certificate required.
TlsServerSettings Server(const std::string& name = "server", bool mutual = false) {
  TlsServerSettings settings;
  settings.certificateFile = Certificate(name);
  settings.keyFile = Key(name);
  if (mutual) settings.clientCaFiles = {Certificate("ca")};
  return settings;
}

// Loads settings that are expected to be good. Tests of bad settings call TlsContext directly,
// since a null context here already counts as a failure.
std::shared_ptr<const TlsContext> ClientContext(const TlsClientSettings& settings) {
  std::string error;
  auto context = TlsContext::forClient(settings, &error);
  EXPECT_NE(context, nullptr) << error;
  return context;
}

std::shared_ptr<const TlsContext> ServerContext(const TlsServerSettings& settings) {
  std::string error;
  auto context = TlsContext::forServer(settings, &error);
  EXPECT_NE(context, nullptr) << error;
  return context;
}

// Reads one frame's message (what lies between the start block and the end block).
std::string ReadFrame(TlsStream& stream, IoStatus& status) {
  std::string bytes;
  char buffer[4096];
  // A read may end anywhere, so bytes are gathered until the last two are the end block. This
  // relies on nothing following the frame: the other end sends its next frame only after this one
  // is answered.
  while (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\x1c\r") != 0) {
    const IoResult result = stream.readSome(buffer, sizeof buffer, Soon());
    status = result.status;
    // Whatever ended the read is left in status for the caller, and the part of a frame read so
    // far is dropped.
    if (status != IoStatus::kOk) return {};
    bytes.append(buffer, result.count);
  }
  // Drops one byte in front and two behind: a frame of 13 bytes holds a message of 10, hence size
  // minus 3.
  return bytes.substr(1, bytes.size() - 3);
}

// The two results of one handshake. A null stream means that its end failed, with the reason in
// the error beside it. The sockets stay with the SocketPair, which each test declares first so
// that it outlives the streams.
struct Ends {
  std::unique_ptr<TlsStream> client, server;
  std::string clientError, serverError;
};

// Both handshakes at once, the server's on a thread of its own.
Ends Handshake(const SocketPair& sockets, std::shared_ptr<const TlsContext> client,
               std::shared_ptr<const TlsContext> server, const std::string& host = "localhost") {
  Ends ends;
  // Each open waits for bytes from the other end, so calling both in turn on one thread would
  // leave the first waiting until its deadline. Each thread writes only its own two fields of
  // ends, and they are read after the join.
  std::thread serverSide([&] {
    ends.server = TlsStream::open(server, sockets.server, "", Soon(), &ends.serverError);
  });
  ends.client = TlsStream::open(client, sockets.client, host, Soon(), &ends.clientError);
  serverSide.join();
  return ends;
}

// The client sends a message, the server answers it: the error of the first end that failed.
std::string Exchange(Ends& ends) {
  IoStatus status = IoStatus::kOk;
  std::string serverFailure;
  std::thread serverSide([&] {
    // The server may have failed its handshake while the client believes it succeeded. The client
    // still goes through its part below, because its write or read is where the refusal shows.
    if (ends.server == nullptr) return;
    if (ReadFrame(*ends.server, status) != kMessage) {
      serverFailure = "server: " + ends.server->error();
      return;
    }
    ends.server->writeAll(Framed(kAnswer), Soon());
  });
  std::string failure;
  if (ends.client->writeAll(Framed(kMessage), Soon()).status != IoStatus::kOk) {
    failure = ends.client->error();
  } else if (ReadFrame(*ends.client, status) != kAnswer) {
    failure = ends.client->error();
  }
  serverSide.join();
  // An empty result means that both texts arrived unchanged. When both ends failed, the client's
  // error is the one returned. The caller makes sure that the client's stream exists.
  return failure.empty() ? serverFailure : failure;
}

TEST(Tls, MutualTlsCarriesFramesBothWaysAndTellsEachSideThePeersSubject) {
  const SocketPair sockets;
  Ends ends =
      Handshake(sockets, ClientContext(MutualClient()), ServerContext(Server("server", true)));
  ASSERT_NE(ends.client, nullptr) << ends.clientError;
  ASSERT_NE(ends.server, nullptr) << ends.serverError;
  // Each side reports the subject of the other side's certificate: the server sees the analyzer,
  // the client sees the server.
  EXPECT_EQ(ends.server->peerSubject(), "CN=analyzer-01,O=Test Lab");
  EXPECT_EQ(ends.client->peerSubject(), "CN=localhost,O=Test Lab");
  EXPECT_EQ(ends.client->protocol(), "TLSv1.3");
  EXPECT_EQ(Exchange(ends), "");
  // A second message on the same connection, and one much larger than a TLS record.
  EXPECT_EQ(Exchange(ends), "");
  // A TLS record carries at most 16384 bytes, so 200000 need at least 13 of them. The server reads
  // on its own thread, as a writer with no reader would stall once the socket buffers are full.
  const std::string large = Framed(kMessage + std::string(200000, 'X') + "\r");
  std::thread serverSide([&] {
    IoStatus status;
    ReadFrame(*ends.server, status);
    ends.server->writeAll(Framed(kAnswer), Soon());
  });
  EXPECT_EQ(ends.client->writeAll(large, Soon()).status, IoStatus::kOk);
  IoStatus status;
  EXPECT_EQ(ReadFrame(*ends.client, status), kAnswer);
  serverSide.join();
}

// Both ends on one thread, as an event loop drives many: single steps, never a wait.
TEST(Tls, NonBlockingStepsCarryAHandshakeAndAFrameOnOneThread) {
  const SocketPair sockets;
  std::string error;
  // Unlike open, create only prepares the stream; the handshake is then driven step by step below.
  auto client =
      TlsStream::create(ClientContext(MutualClient()), sockets.client, "localhost", &error);
  auto server =
      TlsStream::create(ServerContext(Server("server", true)), sockets.server, "", &error);
  ASSERT_NE(client, nullptr) << error;
  ASSERT_NE(server, nullptr) << error;
  using Step = TlsStream::Step;
  // Any value but kDone will do here, so that the loop below is entered.
  Step clientStep = Step::kWantRead, serverStep = Step::kWantRead;
  const auto deadline = Soon();
  // The ends take turns, each consuming what the other has just sent. One may finish earlier and
  // is still stepped, so a step after completion has to answer kDone again. The deadline turns a
  // stall into a failed test instead of an endless loop.
  while ((clientStep != Step::kDone || serverStep != Step::kDone) &&
         std::chrono::steady_clock::now() < deadline) {
    clientStep = client->handshakeStep();
    serverStep = server->handshakeStep();
    ASSERT_NE(clientStep, Step::kFailed) << client->error();
    ASSERT_NE(serverStep, Step::kFailed) << server->error();
  }
  ASSERT_EQ(serverStep, Step::kDone);
  EXPECT_EQ(server->peerSubject(), "CN=analyzer-01,O=Test Lab");
  std::size_t written = 0;
  // The frame is small enough to go out in one step. written is where the stream reports its
  // progress, so it starts at 0.
  ASSERT_EQ(client->writeStep(Framed(kMessage), written), Step::kDone);
  EXPECT_EQ(written, Framed(kMessage).size());
  std::string received;
  char buffer[16];  // smaller than the frame: the rest waits inside the stream
  while (received.size() < written && std::chrono::steady_clock::now() < deadline) {
    std::size_t count = 0;
    const Step step = server->readStep(buffer, sizeof buffer, count);
    // kWantRead only says that nothing is there yet; count is then still 0 and the append adds
    // nothing.
    ASSERT_TRUE(step == Step::kDone || step == Step::kWantRead) << server->error();
    received.append(buffer, count);
    // The 69-byte frame needs at least five reads of 16 bytes. After the first, the rest is
    // already decrypted inside the stream and the socket may look idle, so an event loop must ask
    // hasBuffered before it waits for the socket.
    if (step == Step::kDone && received.size() < written) {
      EXPECT_TRUE(server->hasBuffered());
    }
  }
  EXPECT_EQ(received, Framed(kMessage));
  EXPECT_FALSE(server->hasBuffered());
}

TEST(Tls, TakesTls12AndChecksAnIpAddressAgainstTheCertificatesAddresses) {
  const SocketPair sockets;
  auto client = ClientContext(TrustingClient());
  // The cap has to be set before the handshake. The library's contexts take 1.2 and 1.3, and two
  // unrestricted ends would settle on 1.3, as the mutual test shows.
  SSL_CTX_set_max_proto_version(client->native(), TLS1_2_VERSION);
  // A numeric host is compared with the certificate's IP addresses, not with its DNS names.
  Ends ends = Handshake(sockets, client, ServerContext(Server()), "127.0.0.1");
  ASSERT_NE(ends.client, nullptr) << ends.clientError;
  EXPECT_EQ(ends.client->protocol(), "TLSv1.2");
  EXPECT_EQ(ends.server->peerSubject(), "");  // no client certificate asked for
  EXPECT_EQ(Exchange(ends), "");
}

TEST(Tls, ServerNameSettingReplacesTheHostConnectedTo) {
  const SocketPair sockets;
  TlsClientSettings settings = TrustingClient();
  settings.serverName = "localhost";
  // The certificate does not name 10.9.8.7. The handshake succeeds only because the configured
  // name is checked in place of the host.
  Ends ends = Handshake(sockets, ClientContext(settings), ServerContext(Server()), "10.9.8.7");
  ASSERT_NE(ends.client, nullptr) << ends.clientError;
  EXPECT_EQ(Exchange(ends), "");
}

// One way for a handshake to fail, with the text that each side's error has to contain. The
// client's settings come from a function, so TrustingClient can be passed as it stands and cases
// that need an argument use a lambda.
struct FailureCase {
  // Becomes part of the test's name, for which GoogleTest takes only letters, digits and
  // underscores.
  const char* name;
  std::function<TlsClientSettings()> client;
  TlsServerSettings server;
  std::string host;
  const char* clientReason;  // in the client's error, from the handshake or the first exchange
  const char* serverReason;  // in the server's handshake error; empty: it need not fail
};

// GoogleTest finds this by argument type and prints the case's name where it would otherwise dump
// the object's bytes.
void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }

class TlsFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(TlsFailure, IsAnErrorNamingTheReasonOnBothSides) {
  const FailureCase& failure = GetParam();
  const SocketPair sockets;
  Ends ends = Handshake(sockets, ClientContext(failure.client()), ServerContext(failure.server),
                        failure.host);
  // Under TLS 1.3 the client completes its handshake before the server has judged the client's
  // certificate. A refusal can therefore arrive only with the first exchange, and the error is
  // taken from there when the handshake itself went through.
  const std::string clientError = ends.client == nullptr ? ends.clientError : Exchange(ends);
  EXPECT_NE(clientError.find(failure.clientReason), std::string::npos) << clientError;
  // The server must never end up with a usable stream, whichever side found the fault.
  EXPECT_EQ(ends.server, nullptr);
  EXPECT_NE(ends.serverError.find(failure.serverReason), std::string::npos) << ends.serverError;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TlsFailure,
    testing::Values(
        FailureCase{"UnknownCa",
                    [] {
                      // Trusts only a CA that did not issue the server's certificate. The client
                      // refuses it and its TLS alert tells the server why.
                      TlsClientSettings settings;
                      settings.caFiles = {Certificate("other-ca")};
                      return settings;
                    },
                    Server(), "localhost",
                    "TLS handshake failed: the server's certificate is not issued by a trusted CA "
                    "(unknown CA",
                    "the client refused this side's certificate"},
        FailureCase{"NoCaFilesAndACaTheSystemDoesNotTrust", [] { return TlsClientSettings{}; },
                    Server(), "localhost",
                    "the server's certificate is not issued by a trusted CA (unknown CA",
                    "the client refused this side's certificate"},
        FailureCase{"NameMismatch", TrustingClient, Server(), "lis.example",
                    "the server's certificate is not for the name connected to (name mismatch)",
                    "the client refused this side's certificate"},
        FailureCase{"AddressMismatch", TrustingClient, Server(), "127.0.0.2", "(name mismatch)",
                    "the client refused this side's certificate"},
        FailureCase{"Expired", TrustingClient, Server("expired"), "localhost",
                    "the server's certificate has expired",
                    "the client refused this side's certificate"},
        FailureCase{"NoClientCertificate", TrustingClient, Server("server", true), "localhost",
                    "the server requires a client certificate",
                    "the client showed no certificate, which is required here"},
        FailureCase{"ClientCertificateOfAnUnknownCa", [] { return MutualClient("stranger"); },
                    Server("server", true), "localhost",
                    "the server refused this side's certificate",
                    "the client's certificate is not issued by a trusted CA (unknown CA"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(Tls, AClientOfTls11AloneIsRefusedForItsProtocolVersion) {
  const SocketPair sockets;
  auto client = ClientContext(TrustingClient());
  // Limits the client to TLS 1.0 and 1.1, below the lowest version that the server takes.
  SSL_CTX_set_min_proto_version(client->native(), TLS1_VERSION);
  SSL_CTX_set_max_proto_version(client->native(), TLS1_1_VERSION);
  // At its usual security level a current OpenSSL may decline to offer such old versions at all.
  // The failure would then come from the client itself and not from the server's refusal, so the
  // level is lowered here and in the cipher list.
  SSL_CTX_set_security_level(client->native(), 0);
  SSL_CTX_set_cipher_list(client->native(), "DEFAULT:@SECLEVEL=0");
  Ends ends = Handshake(sockets, client, ServerContext(Server()));
  EXPECT_EQ(ends.server, nullptr);
  EXPECT_NE(ends.serverError.find("share no TLS version, this one taking 1.2 and 1.3 (protocol"),
            std::string::npos)
      << ends.serverError;
  // The client learns the reason through the alert that the server sends before giving up.
  EXPECT_NE(ends.clientError.find("protocol version"), std::string::npos) << ends.clientError;
}

TEST(Tls, APlainTextClientIsRefusedAsNotSpeakingTls) {
  const SocketPair sockets;
  std::string serverError;
  std::unique_ptr<TlsStream> server;
  std::thread serverSide([&] {
    server = TlsStream::open(ServerContext(Server()), sockets.server, "", Soon(), &serverError);
  });
  // A TLS handshake record begins with byte 0x16, while this frame begins with 0x0b. The very
  // first byte thus shows that no handshake is coming, and the server need not wait for its
  // deadline.
  test::SendPlain(sockets.client, Framed(kMessage));
  serverSide.join();
  EXPECT_EQ(server, nullptr);
  EXPECT_EQ(serverError, "TLS handshake failed: the peer does not speak TLS (plain text?)");
}

TEST(Tls, AHandshakeThatIsNeverAnsweredTimesOutByItsDeadline) {
  const SocketPair sockets;
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  // The other socket stays open but nobody reads or answers on it, so only the deadline can end
  // the call. The limit of 3 s below leaves a slow machine ample room beyond the 200 ms.
  const auto stream = TlsStream::open(ClientContext(TrustingClient()), sockets.client, "localhost",
                                      start + 200ms, &error);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(error, "TLS handshake timed out");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(Tls, AClientWithoutANameToCheckDoesNotBegin) {
  const SocketPair sockets;
  std::string error;
  // An empty name is refused for a client before any byte is sent, because the certificate could
  // not be tied to a host. Servers pass an empty name as a matter of course, having no host to
  // check.
  EXPECT_EQ(TlsStream::create(ClientContext(TrustingClient()), sockets.client, "", &error),
            nullptr);
  EXPECT_EQ(error, "TLS: no server name to check the server's certificate against");
}

TEST(Tls, AnInsecureClientTakesAnyCertificateAndHasAWarningToLog) {
  const SocketPair sockets;
  TlsClientSettings settings;
  settings.caFiles = {Certificate("other-ca")};
  settings.insecure = true;
  const auto client = ClientContext(settings);
  EXPECT_TRUE(client->insecure());
  // Three things are wrong at once: the issuer, the expiry date and the name. Each alone fails a
  // checking client in the cases above.
  Ends ends = Handshake(sockets, client, ServerContext(Server("expired")), "lis.example");
  ASSERT_NE(ends.client, nullptr) << ends.clientError;
  EXPECT_EQ(Exchange(ends), "");
  // The warning is only text that names the target; writing it to a log is left to the caller.
  EXPECT_EQ(InsecureWarning("lis.example:2575"),
            "warning: the TLS certificate of lis.example:2575 is not checked (insecure): anyone "
            "on the way can read and change what is sent");
}

TEST(Tls, ClosingEndsTheStreamOnTheOtherSide) {
  const SocketPair sockets;
  Ends ends = Handshake(sockets, ClientContext(TrustingClient()), ServerContext(Server()));
  ASSERT_NE(ends.client, nullptr) << ends.clientError;
  // Closes the TLS session while the socket below stays open. The server can thus tell a
  // deliberate end from a connection that broke off, and reports kClosed with a message of its
  // own.
  ends.client->shutdown();
  char buffer[16];
  EXPECT_EQ(ends.server->readSome(buffer, sizeof buffer, Soon()).status, IoStatus::kClosed);
  EXPECT_EQ(ends.server->error(), "the peer closed the TLS connection");
}

TEST(Tls, SettingsThatCannotBeLoadedAreErrorsNamingTheFile) {
  struct Case {
    TlsClientSettings client;
    const char* error;
  };
  TlsClientSettings missingCa;
  missingCa.caFiles = {"certs/none.pem"};
  TlsClientSettings certificateAlone = TrustingClient();
  // A certificate is set without its key. Either alone is useless for proving an identity, so the
  // settings are refused before any file matters.
  certificateAlone.certificateFile = Certificate("client");
  TlsClientSettings wrongKey = MutualClient();
  wrongKey.keyFile = Key("server");
  TlsClientSettings keyAsCertificate = MutualClient();
  // The file exists but holds a key where a certificate is expected, so the error must name the
  // file and not claim that it is missing.
  keyAsCertificate.certificateFile = Key("client");
  for (const Case& c : {Case{missingCa, "TLS CA file certs/none.pem: No such file or directory"},
                        Case{certificateAlone, "a TLS client certificate needs its key"},
                        Case{wrongKey,
                             "TLS key certs/server.key does not belong to the "
                             "certificate certs/client.pem"},
                        Case{keyAsCertificate, "TLS certificate certs/client.key: "}}) {
    std::string error;
    EXPECT_EQ(TlsContext::forClient(c.client, &error), nullptr);
    // rfind from position 0 tests for a prefix. The last case gives only the beginning, since the
    // text after it comes from OpenSSL and may differ between releases.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  std::string error;
  EXPECT_EQ(TlsContext::forServer(TlsServerSettings{}, &error), nullptr);
  EXPECT_EQ(error, "a TLS server needs its certificate and its key");
}

// The receiver's side through the link's own socket: an accepted connection told to speak TLS,
// which answers one frame and tells the client's subject.
struct TlsReceiver {
  // The thread starts serving as soon as it is constructed. It is the last member, so the
  // listener, the context and both strings that serve uses are complete by then.
  explicit TlsReceiver(const TlsServerSettings& settings)
      : context(ServerContext(settings)), thread([this] { serve(); }) {}
  ~TlsReceiver() { finish(); }
  // Waits for serve to end, after which error and subject may be read from the test's thread.
  // Tests call it before looking at them, and the destructor calls it again, hence the check for
  // joinable.
  void finish() {
    if (thread.joinable()) thread.join();
  }

  void serve() {
    Socket socket(listener.accept());
    // A failed handshake leaves its reason in error and ends the thread, so nothing is answered
    // and subject stays empty.
    if (!socket.startTls(context, "", Soon(), &error)) return;
    subject = socket.peerSubject();
    std::string bytes;
    char buffer[4096];
    while (bytes.find("\x1c\r") == std::string::npos) {
      // Zero or less means that the client closed or the read failed before a whole frame arrived.
      const long count = socket.receiveSome(buffer, sizeof buffer, Soon(), &error);
      if (count <= 0) return;
      bytes.append(buffer, static_cast<std::size_t>(count));
    }
    socket.sendAll(Framed(kAnswer), Soon(), &error);
    char rest[16];
    socket.receiveSome(rest, sizeof rest, Soon(), &error);  // until the client closes
  }

  const test::Listener listener;
  std::shared_ptr<const TlsContext> context;
  std::string error, subject;
  std::thread thread;
};

TEST(TlsClient, SendsOverMutualTlsWhenGivenAContext) {
  TlsReceiver receiver(Server("server", true));
  // The client connects by the name localhost, which is also the name its TLS check looks for in
  // the certificate.
  Client client("localhost", receiver.listener.port(), 5000ms);
  client.setTls(ClientContext(MutualClient()));
  std::vector<std::string> warnings;
  client.setWarning([&](const std::string& warning) { warnings.push_back(warning); });
  const Answer answer = client.send(kMessage);
  EXPECT_EQ(answer.status, Answer::kAccepted) << answer.error;
  EXPECT_EQ(client.peerSubject(), "CN=localhost,O=Test Lab");
  // The receiver stays in its last read until this close or its own deadline, so closing first
  // keeps finish from waiting.
  client.close();
  // A connection whose certificate is checked gives nothing to warn about.
  EXPECT_TRUE(warnings.empty());
  receiver.finish();
  EXPECT_EQ(receiver.subject, "CN=analyzer-01,O=Test Lab");
}

TEST(TlsClient, WarnsOnEveryInsecureConnection) {
  TlsReceiver receiver(Server("expired"));
  Client client("localhost", receiver.listener.port(), 5000ms);
  TlsClientSettings settings;
  settings.insecure = true;
  client.setTls(ClientContext(settings));
  std::vector<std::string> warnings;
  client.setWarning([&](const std::string& warning) { warnings.push_back(warning); });
  EXPECT_EQ(client.send(kMessage).status, Answer::kAccepted);
  // One send opens one connection and so yields one warning. The expired certificate is taken
  // because the settings switch the check off.
  EXPECT_EQ(warnings, std::vector<std::string>{InsecureWarning(client.target())});
  client.close();
}

TEST(TlsClient, AFailedHandshakeIsNoAnswerWithItsReasonAndNoPlainText) {
  TlsReceiver receiver(Server("server", true));
  Client client("localhost", receiver.listener.port(), 5000ms);
  TlsClientSettings settings;
  settings.caFiles = {Certificate("other-ca")};
  client.setTls(ClientContext(settings));
  const Answer answer = client.send(kMessage);
  // No answer is a status apart from a refusal by the receiver: the message was never delivered,
  // so sending it again is right.
  EXPECT_EQ(answer.status, Answer::kNone);
  EXPECT_NE(answer.error.find("the server's certificate is not issued by a trusted CA"),
            std::string::npos)
      << answer.error;
  EXPECT_FALSE(client.isOpen());
  // Joining first makes error readable. Its text shows that the receiver got a TLS refusal, not a
  // message sent in the clear after the failed handshake.
  receiver.finish();
  EXPECT_NE(receiver.error.find("the client refused this side's certificate"), std::string::npos)
      << receiver.error;
}

// The C interface's TLS: the same settings as a struct of file names.
struct CTls {
  std::string ca = Certificate("ca"), cert = Certificate("client"), key = Key("client");
  // The struct holds pointers into these strings, so the CTls object has to outlive it and must
  // not be changed after this call. A null server name means that the host connected to is
  // checked.
  hl7xml_tls tls() const { return {ca.c_str(), cert.c_str(), key.c_str(), nullptr, 0}; }
};

TEST(TlsC, ALinkSpeaksMutualTlsAndAnswersAsAPlainOne) {
  TlsReceiver receiver(Server("server", true));
  const CTls files;
  const hl7xml_tls tls = files.tls();
  char error[256] = "unchanged";
  hl7xml_link* link = hl7xml_link_connect_tls("localhost", receiver.listener.port(), 5000, &tls,
                                              error, sizeof error);
  if (link == nullptr) {
    // The receiver is still blocked in accept if the link failed before connecting. Without this
    // short connection its destructor would wait for the thread for ever.
    test::CloseSocket(test::ConnectTo(receiver.listener.port()));  // to end the receiver
    FAIL() << error;
  }
  // Success empties the error buffer, so text left from an earlier call cannot be mistaken for a
  // new error.
  EXPECT_STREQ(error, "");
  char* answer = nullptr;
  std::size_t length = 0;
  EXPECT_EQ(hl7xml_link_send(link, kMessage.data(), kMessage.size(), 0, &answer, &length), 0)
      << hl7xml_link_error(link);
  // The answer comes with its length and is read by it. The library allocated it, so it goes back
  // through hl7xml_free and not through free.
  EXPECT_EQ(std::string(answer, length), kAnswer);
  hl7xml_free(answer);
  hl7xml_link_close(link);
  receiver.finish();
  EXPECT_EQ(receiver.subject, "CN=analyzer-01,O=Test Lab");
}

TEST(TlsC, AConnectionThatCannotSpeakTlsIsNullNamingTheReason) {
  struct Case {
    const char* name;
    std::string ca, key;
    const char* serverName;
    const char* reason;
  };
  const Case cases[] = {
      {"unknown CA", Certificate("other-ca"), Key("client"), nullptr,
       "the server's certificate is not issued by a trusted CA"},
      {"name mismatch", Certificate("ca"), Key("client"), "lis.example", "(name mismatch)"},
      {"key of another certificate", Certificate("ca"), Key("server"), nullptr,
       "does not belong to the certificate"},
  };
  for (const Case& c : cases) {
    // Each case needs a receiver of its own, as one serves a single connection and then ends.
    TlsReceiver receiver(Server());
    const std::string certificate = Certificate("client");
    const hl7xml_tls tls{c.ca.c_str(), certificate.c_str(), c.key.c_str(), c.serverName, 0};
    char error[256] = "";
    EXPECT_EQ(hl7xml_link_connect_tls("localhost", receiver.listener.port(), 5000, &tls, error,
                                      sizeof error),
              nullptr)
        << c.name;
    EXPECT_NE(std::string(error).find(c.reason), std::string::npos) << c.name << ": " << error;
    // The receiver waits for a connection, which settings that do not load never make.
    if (std::string(error).find("TLS key") == 0) {
      test::CloseSocket(test::ConnectTo(receiver.listener.port()));
    }
  }
}

// Runs three sends on one outbox: a refused handshake, settings that cannot be loaded, and a good
// connection. The message has to survive the first two as pending and be delivered by the third.
TEST(TlsC, TheOutboxDeliversOverTlsAndKeepsAMessageWhoseHandshakeFailed) {
  hl7xml_test::ScratchDirectory scratch;
  const std::string path = (scratch.path() / "outbox.db").string();
  char error[256] = "";
  hl7xml_outbox* outbox = hl7xml_outbox_open(path.c_str(), error, sizeof error);
  ASSERT_NE(outbox, nullptr) << error;
  ASSERT_EQ(hl7xml_outbox_add(outbox, kMessage.data(), kMessage.size(), nullptr), 1);
  // Starting at -1 shows that the counts checked at the end were written by the calls.
  std::int64_t accepted = -1, rejected = -1;
  {
    TlsReceiver receiver(Server("server", true));
    CTls files;
    // The file name is changed before tls() is called, because the struct keeps pointers into
    // these strings.
    files.ca = Certificate("other-ca");
    const hl7xml_tls tls = files.tls();
    EXPECT_EQ(hl7xml_outbox_send_tls(outbox, "localhost", receiver.listener.port(), 5000, 0, 0,
                                     &tls, &accepted, &rejected),
              HL7XML_OUTBOX_PENDING);
    EXPECT_NE(std::string(hl7xml_outbox_error(outbox)).find("not issued by a trusted CA"),
              std::string::npos)
        << hl7xml_outbox_error(outbox);
  }
  {
    CTls files;
    files.key.clear();
    const hl7xml_tls tls = files.tls();
    // No receiver is started for this send: the certificate has no key, so the settings fail to
    // load before a connection is of use. The error therefore has to speak of TLS.
    EXPECT_EQ(
        hl7xml_outbox_send_tls(outbox, "localhost", 1, 5000, 0, 0, &tls, &accepted, &rejected),
        HL7XML_OUTBOX_PENDING);
    EXPECT_NE(std::string(hl7xml_outbox_error(outbox)).find("TLS"), std::string::npos)
        << hl7xml_outbox_error(outbox);
  }
  TlsReceiver receiver(Server("server", true));
  const CTls files;
  const hl7xml_tls tls = files.tls();
  EXPECT_EQ(hl7xml_outbox_send_tls(outbox, "localhost", receiver.listener.port(), 5000, 0, 0, &tls,
                                   &accepted, &rejected),
            HL7XML_OUTBOX_DONE)
      << hl7xml_outbox_error(outbox);
  // The message counts once, as accepted, in spite of the two failed sends before it.
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(rejected, 0);
  hl7xml_outbox_close(outbox);
  receiver.finish();
  EXPECT_EQ(receiver.subject, "CN=analyzer-01,O=Test Lab");
}

// Peers that are not ours, run as programs: on the build machine alone.
#if !defined(_WIN32)

// The output of a command that has ended, and whether it ended well.
struct Finished {
  std::string output;
  bool succeeded;
};

// Reads until the pipe reports its end, which comes when the program has closed its output,
// normally by exiting. The caller has to make sure that the program can finish.
std::string ReadAll(std::FILE* pipe) {
  std::string output;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  return output;
}

TEST(TlsPeers, PythonsSslModuleServingMllpAnswersTheLibrarysClient) {
  // exec replaces the shell, so pclose reports the status of the command itself. The limit of 20
  // seconds ends a peer that hangs, which in turn ends the read of its pipe.
  std::FILE* peer =
      popen("exec timeout 20 python3 " HL7XML_LINK_TEST_DIR "/tls_mllp_peer.py certs", "r");
  ASSERT_NE(peer, nullptr);
  char line[64] = {};
  // The peer prints its port as its first line. Waiting for that line also keeps the test from
  // connecting before the peer has one.
  ASSERT_NE(std::fgets(line, sizeof line, peer), nullptr);
  const SocketHandle socket = test::ConnectTo(std::atoi(line));
  std::string error;
  std::unique_ptr<TlsStream> stream =
      TlsStream::open(ClientContext(MutualClient()), socket, "localhost", Soon(), &error);
  ASSERT_NE(stream, nullptr) << error;
  EXPECT_EQ(stream->peerSubject(), "CN=localhost,O=Test Lab");
  EXPECT_EQ(stream->writeAll(Framed(kMessage), Soon()).status, IoStatus::kOk);
  IoStatus status;
  const std::string answer = ReadFrame(*stream, status);
  EXPECT_NE(answer.find("\rMSA|AA|42\r"), std::string::npos) << answer << " " << stream->error();
  stream->shutdown();
  // The stream uses the socket without owning it, so the stream goes first and the socket is
  // closed separately.
  stream.reset();
  test::CloseSocket(socket);
  const std::string output = ReadAll(peer);
  EXPECT_EQ(pclose(peer), 0);
  // The rest of the peer's output is the subject it saw, which shows that the client's certificate
  // reached a TLS implementation other than this library.
  EXPECT_EQ(output, "client commonName=analyzer-01,organizationName=Test Lab\n");
}

TEST(TlsPeers, OpensslsClientSendsAFrameToTheLibrarysServer) {
  const test::Listener listener;
  // The frame becomes the standard input of the command below. The temporary stream is closed
  // here, so the file is complete before the program starts.
  std::ofstream("frame.hl7", std::ios::binary) << Framed(kMessage);
  // With -quiet only the received data is printed, which allows an exact comparison at the end. It
  // also keeps the connection open when the input file runs out; otherwise the client could leave
  // before the answer. -verify_return_error makes it stop at a certificate it cannot verify.
  const std::string command =
      "exec timeout 20 openssl s_client -connect 127.0.0.1:" + std::to_string(listener.port()) +
      " -servername localhost -CAfile certs/ca.pem -cert certs/client.pem -key certs/client.key"
      " -verify_return_error -quiet <frame.hl7 2>/dev/null";
  std::FILE* peer = popen(command.c_str(), "r");
  ASSERT_NE(peer, nullptr);
  std::string error, received, subject;
  std::string readyError;
  // accept has no deadline of its own. Waiting for the listener first turns a program that fails
  // to start into a failed test after five seconds.
  ASSERT_EQ(WaitFor(listener.handle(), false, Soon(), readyError), Readiness::kReady);
  const SocketHandle socket = listener.accept();
  {
    const std::unique_ptr<TlsStream> stream =
        TlsStream::open(ServerContext(Server("server", true)), socket, "", Soon(), &error);
    ASSERT_NE(stream, nullptr) << error;
    subject = stream->peerSubject();
    IoStatus status;
    received = ReadFrame(*stream, status);
    stream->writeAll(Framed(kAnswer), Soon());
    // Ending the session makes the other program finish, and only then does ReadAll see the end of
    // its output. The block then destroys the stream before the socket is closed.
    stream->shutdown();
  }
  test::CloseSocket(socket);
  const std::string output = ReadAll(peer);
  pclose(peer);
  EXPECT_EQ(received, kMessage);
  EXPECT_EQ(subject, "CN=analyzer-01,O=Test Lab");
  EXPECT_EQ(output, Framed(kAnswer));
}

#endif

}  // namespace
}  // namespace hl7::link
