// Every allocation a public entry point makes is made to fail in turn (failing_heap.h says which
// allocators are counted): the call reports failure as documented or gives the same answer as
// with memory to spare, and never crashes or throws. Leaks show in the sanitizer builds, which
// run this suite too.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <new>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "failing_heap.h"
#include "hl7_link.h"
#include "hl7_link_security.h"
#include "hl7_received_store.h"
#include "hl7xml_c.h"
#include "link/loopback_peer.h"

namespace {

using failing_heap::Library;
using Answer = std::optional<std::string>;  // nothing: the call reported a failure

// A call making more allocations than the steps allowed has its first and last quarter of the
// steps' number of allocations failed one by one, and every n-th of those between, n chosen to
// keep to the bound: the suite stays within seconds where SQLite and validation make thousands.
constexpr long kMostSteps = 400;
// A process forked for each step costs more: fewer of them.
constexpr long kMostForkedSteps = 100;
// So does a TLS handshake, whose 12,000 allocations (the certificates loaded, OpenSSL's own
// work between the library's calls) the steps sample.
constexpr long kMostHandshakeSteps = 160;

// One public entry point called as a host calls it, armed only around the call under test.
struct EntryPoint {
  const char* name;
  std::function<Answer()> call;
  long mostSteps = kMostSteps;
};

std::vector<long> FailingSteps(long allocations, long mostSteps) {
  std::vector<long> steps;
  const long edge = allocations <= mostSteps ? allocations : mostSteps / 4;
  for (long failAt = 1; failAt <= edge; ++failAt) steps.push_back(failAt);
  if (edge == allocations) return steps;
  const long middle = allocations - 2 * edge;
  const long every = (middle + mostSteps / 2 - 1) / (mostSteps / 2);
  for (long failAt = edge + every; failAt <= allocations - edge; failAt += every) {
    steps.push_back(failAt);
  }
  for (long failAt = allocations - edge + 1; failAt <= allocations; ++failAt) {
    steps.push_back(failAt);
  }
  return steps;
}

Answer Taken(char* buffer, size_t length) {
  if (buffer == nullptr) return std::nullopt;
  std::string text(buffer, length);
  hl7xml_free(buffer);
  return text;
}

// text with each time stamp the builders write (14 digits) as T: two calls may be a second apart.
std::string WithoutTimes(const std::string& text) {
  std::string out;
  size_t digits = 0;
  for (const char c : text) {
    digits = c >= '0' && c <= '9' ? digits + 1 : 0;
    out += c;
    if (digits == 14) out.replace(out.size() - 14, 14, "T");
  }
  return out;
}

// A builder's answer: the whole message or null, never a cut or empty one.
template <typename Build>
Answer Built(Build build) {
  size_t length = 0;
  char* text = Library([&] { return build(&length); });
  Answer answer = Taken(text, length);
  if (answer) answer = WithoutTimes(*answer);
  return answer;
}

hl7xml_sample Sample() {
  hl7xml_sample sample{};
  std::snprintf(sample.FillerOrderNo, sizeof sample.FillerOrderNo, "20240611-0042");
  std::snprintf(sample.PatientName, sizeof sample.PatientName, "Doe^Jane");
  std::snprintf(sample.Sex, sizeof sample.Sex, "F");
  sample.BirthDate = 19800101;
  sample.ItemCount = 3;
  for (int i = 0; i < sample.ItemCount; ++i) {
    std::snprintf(sample.Items[i].ItemCode, sizeof sample.Items[i].ItemCode, "GLU%d", i);
    std::snprintf(sample.Items[i].ResultValue, sizeof sample.Items[i].ResultValue, "5.%d", i);
  }
  return sample;
}

const hl7xml_header kHeader{"LIS", "LAB", "HIS", "WARD", "CTRL-7"};

std::string Unframed(char* framed, size_t length, size_t frame) {
  std::string text(framed + 1, length - frame);
  hl7xml_free(framed);
  return text;
}

// The ORU's segments, without the MLLP frame the builder puts around them.
std::string BuiltOru() {
  hl7xml_sample sample = Sample();
  size_t length = 0;
  char* oru = hl7xml_build_oru_r01(&sample, 1, &length);
  return Unframed(oru, length, 3);
}

std::string BuiltDsr() {
  hl7xml_sample sample = Sample();
  size_t length = 0;
  char* dsr = hl7xml_build_dsr_q03(7, "OK", "S1", &sample, "20240101", "20240102", &length);
  return Unframed(dsr, length, 3);
}

// The XML builders' documents, without their frame (0x0B before, CR 0x1C CR after).
template <typename Build>
std::string BuiltXml(Build build) {
  size_t length = 0;
  char* xml = build(&length);
  return Unframed(xml, length, 4);
}

std::string SampleText(const hl7xml_sample& sample) {
  return std::string(reinterpret_cast<const char*>(&sample), sizeof sample);
}

bool IsZero(const hl7xml_sample& sample) {
  const std::string text = SampleText(sample);
  return std::all_of(text.begin(), text.end(), [](char c) { return c == '\0'; });
}

// A record reader's answer: the record when read; a failure when it says "not read" and leaves
// the record zero. A record reader without a result has only the zero record to say it.
Answer ReadRecord(bool read, const hl7xml_sample& sample, const std::string& more = "") {
  if (!read && IsZero(sample) && more.empty()) return std::nullopt;
  return std::to_string(read) + SampleText(sample) + more;
}

// A text that the interface may leave empty when memory runs out (the answer standing without
// it) as the whole it is otherwise.
std::string WholeOrLost(const char* text, const char* whole) {
  return *text != '\0' ? text : whole;
}

// A report that says memory ran out while it was written, as the whole report it stands for.
std::string WholeOrSaidLost(const char* text, const char* whole) {
  const std::string_view lost =
      "more values may have been cut: memory ran out while they were noted\n";
  const std::string_view report(text);
  const bool saidLost =
      report.size() >= lost.size() && report.substr(report.size() - lost.size()) == lost;
  return saidLost ? whole : text;
}

// A text reader's answer: its texts, or a failure when every one is empty (a message that
// carries nothing reads so too).
Answer ReadTexts(std::initializer_list<std::string> texts) {
  std::string answer;
  for (const std::string& text : texts) answer += text + '|';
  if (answer == std::string(texts.size(), '|')) return std::nullopt;
  return answer;
}

// A new, empty file name in the temporary folder, its traces removed when done. Named by the
// process too: each case runs in a process of its own, side by side with the others.
class TemporaryFile {
 public:
  TemporaryFile() {
    static int made = 0;
    path_ = (std::filesystem::temp_directory_path() /
             ("hl7xml-alloc-" + std::to_string(getpid()) + "-" + std::to_string(++made) + ".db"))
                .string();
  }
  ~TemporaryFile() {
    for (const char* suffix : {"", "-wal", "-shm", "-journal", ".lock"}) {
      std::remove((path_ + suffix).c_str());
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// What use gives of a new, empty outbox.
template <typename Use>
Answer InFreshOutbox(Use use) {
  const TemporaryFile file;
  hl7xml_outbox* outbox = hl7xml_outbox_open(file.path(), nullptr, 0);
  Answer answer = outbox != nullptr ? use(outbox) : std::nullopt;
  hl7xml_outbox_close(outbox);
  return answer;
}

// A port on 127.0.0.1 that refuses every connection: bound for the process, never listening.
int RefusingPort() {
  static const int port = [] {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return 0;
    }
    return static_cast<int>(ntohs(address.sin_port));
  }();
  return port;
}

std::string AcceptEvery(const std::string& frame, int) {
  return hl7xml_test::Ack(hl7::link::ControlIdOf(frame));
}

// A peer on 127.0.0.1 that accepts every message, for the process. It answers from a thread of its
// own, whose allocations are not counted.
int AcceptingPort() {
  static const hl7xml_test::LoopbackPeer peer(AcceptEvery);
  return peer.port();
}

// The client's side of mutual TLS with the certificates made for the run in certs/: the server's
// checked against the CA and 127.0.0.1, its own shown.
const hl7xml_tls kMutualTls{"certs/ca.pem", "certs/client.pem", "certs/client.key", nullptr, 0};

// The same peer in TLS, asking for the client's certificate; its handshakes are not counted
// either. Port 0 when its certificate cannot be loaded.
int AcceptingTlsPort() {
  static const std::unique_ptr<hl7xml_test::LoopbackPeer> peer = [] {
    hl7::link::TlsServerSettings settings;
    settings.certificateFile = "certs/server.pem";
    settings.keyFile = "certs/server.key";
    settings.clientCaFiles = {"certs/ca.pem"};
    std::shared_ptr<const hl7::link::TlsContext> tls =
        hl7::link::TlsContext::forServer(settings, nullptr);
    return tls != nullptr ? std::make_unique<hl7xml_test::LoopbackPeer>(AcceptEvery, tls) : nullptr;
  }();
  return peer != nullptr ? peer->port() : 0;
}

// Whether a failure against that peer is told as what it is: the peer answers at once, so a
// timeout is a frame the client could not read taken for no answer, and waited on.
bool IsPromptReason(const char* reason) {
  return *reason != '\0' && std::strstr(reason, "timed out") == nullptr;
}

// What may follow a link made: only messages carried, or in TLS 1.3 the server's refusal of the
// handshake, which it checks after the client's is done. A client out of memory while choosing
// how to sign with its certificate shows none (OpenSSL's choice), and hears so on its first
// message.
enum class AfterConnect { kCarries, kMayBeRefused };

// A link that connect (armed) makes: a failure told at once with its reason, or a link that
// carries message.
template <typename Connect>
Answer Connected(const std::string& message, AfterConnect after, Connect connect) {
  char error[256] = "";
  hl7xml_link* link = Library([&] { return connect(error, sizeof error); });
  if (link == nullptr) {
    return IsPromptReason(error) ? Answer() : Answer(std::string("no link: ") + error);
  }
  const int result = hl7xml_link_send(link, message.data(), message.size(), 0, nullptr, nullptr);
  Answer sent = std::to_string(result);
  if (result != 0) *sent += std::string(", ") + hl7xml_link_error(link);
  if (result == -1 && after == AfterConnect::kMayBeRefused &&
      IsPromptReason(hl7xml_link_error(link))) {
    sent.reset();
  }
  hl7xml_link_close(link);
  return sent;
}

// hl7xml_link_send's answer (armed) for message on link, which it closes: the result and the
// answer, or a failure told at once; failed or not, the link must carry the next message.
Answer SentOn(hl7xml_link* link, const std::string& message) {
  if (link == nullptr) return std::nullopt;
  char* answer = nullptr;
  size_t length = 0;
  const int result = Library(
      [&] { return hl7xml_link_send(link, message.data(), message.size(), 0, &answer, &length); });
  Answer sent;
  if (result != -1) {
    sent = std::to_string(result) + Taken(answer, length).value_or("without its answer");
  } else if (answer != nullptr || !IsPromptReason(hl7xml_link_error(link))) {
    sent = std::string("-1, ") + hl7xml_link_error(link);
  }
  const int next = hl7xml_link_send(link, message.data(), message.size(), 0, nullptr, nullptr);
  hl7xml_link_close(link);
  return next == 0 ? sent : Answer("the next message got " + std::to_string(next));
}

// hl7xml_outbox_send's answer: its result and counts; a failure when the store failed.
Answer Sent(int result, std::int64_t accepted, std::int64_t rejected) {
  if (result == HL7XML_OUTBOX_STORE_FAILED) return std::nullopt;
  return std::to_string(result) + ' ' + std::to_string(accepted) + ' ' + std::to_string(rejected);
}

// What send(outbox, accepted, rejected) (armed) does with one message to an accepting peer: out of
// memory, the message is not accepted but kept, and the next send (plain) delivers it.
template <typename Send>
Answer Delivered(const std::string& message, Send send) {
  const int plainPort = AcceptingPort();
  return InFreshOutbox([&](hl7xml_outbox* outbox) {
    hl7xml_outbox_add(outbox, message.data(), message.size(), "a.hl7");
    std::int64_t accepted = -1, rejected = -1;
    const int result = Library([&] { return send(outbox, &accepted, &rejected); });
    std::int64_t again = -1;
    const int next =
        hl7xml_outbox_send(outbox, "127.0.0.1", plainPort, 2000, 0, 0, &again, nullptr);
    size_t length = 0;
    const Answer list = Taken(hl7xml_outbox_list(outbox, &length), length);
    if (next != HL7XML_OUTBOX_DONE || !list || list->compare(0, 11, "1\taccepted\t") != 0) {
      return Answer("the message is not delivered: " + list.value_or("no list"));
    }
    if (result != HL7XML_OUTBOX_DONE) {
      const char* reason = hl7xml_outbox_error(outbox);
      return IsPromptReason(reason) ? Answer() : Answer(std::to_string(result) + reason);
    }
    return Answer(*Sent(result, accepted, rejected) + ", then " + std::to_string(again));
  });
}

// A received-store outcome; kFailed and std::bad_alloc (all the store may throw) are failures.
Answer Outcome(hl7::link::ReceivedStore::Outcome outcome) {
  if (outcome == hl7::link::ReceivedStore::Outcome::kFailed) return std::nullopt;
  return std::to_string(static_cast<int>(outcome));
}

template <typename Call>
Answer BadAllocIsFailure(Call call) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::vector<EntryPoint> Builders() {
  return {
      {"hl7xml_build_oru_r01",
       [] {
         const hl7xml_sample sample = Sample();
         return Built([&](size_t* length) { return hl7xml_build_oru_r01(&sample, 1, length); });
       }},
      {"hl7xml_build_ack",
       [] {
         return Built([](size_t* length) {
           return hl7xml_build_ack("R01", "20240611-0042", "AA", "", 0, length);
         });
       }},
      {"hl7xml_build_qry_q02",
       [] {
         return Built([](size_t* length) {
           return hl7xml_build_qry_q02(7, "S1", "20240101", "20240102", "Q-7", length);
         });
       }},
      {"hl7xml_build_qck_q02",
       [] {
         return Built([](size_t* length) { return hl7xml_build_qck_q02("Q-7", "OK", length); });
       }},
      {"hl7xml_build_dsr_q03",
       [] {
         const hl7xml_sample sample = Sample();
         return Built([&](size_t* length) {
           return hl7xml_build_dsr_q03(7, "OK", "S1", &sample, "20240101", "20240102", length);
         });
       }},
      {"hl7xml_new_control_id",
       [] {
         char id[HL7XML_CONTROL_ID_SIZE];
         const size_t length = Library([&] { return hl7xml_new_control_id(id, sizeof id); });
         // Never the same twice: what matters is a whole id, or 0.
         if (length == 0) return Answer();
         return Answer(length == std::strlen(id) ? "an id" : "a cut id");
       }},
      {"hl7xml_build_oru_r01_with_header",
       [] {
         const hl7xml_sample sample = Sample();
         return Built([&](size_t* length) {
           return hl7xml_build_oru_r01_with_header(&kHeader, &sample, 1, length);
         });
       }},
      {"hl7xml_build_ack_with_header",
       [] {
         return Built([](size_t* length) {
           return hl7xml_build_ack_with_header(&kHeader, "R01", "20240611-0042", "AE", "bad", 207,
                                               length);
         });
       }},
      {"hl7xml_build_qry_q02_with_header",
       [] {
         return Built([](size_t* length) {
           return hl7xml_build_qry_q02_with_header(&kHeader, 7, "S1", "20240101", "20240102",
                                                   length);
         });
       }},
      {"hl7xml_build_qck_q02_with_header",
       [] {
         return Built([](size_t* length) {
           return hl7xml_build_qck_q02_with_header(&kHeader, "Q-7", "OK", length);
         });
       }},
      {"hl7xml_build_dsr_q03_with_header",
       [] {
         const hl7xml_sample sample = Sample();
         return Built([&](size_t* length) {
           return hl7xml_build_dsr_q03_with_header(&kHeader, 7, "OK", "S1", &sample, "20240101",
                                                   "20240102", length);
         });
       }},
      {"hl7xml_build_oru_r01_xml",
       [] {
         const hl7xml_sample sample = Sample();
         return Built([&](size_t* length) { return hl7xml_build_oru_r01_xml(&sample, 1, length); });
       }},
      {"hl7xml_build_ack_xml",
       [] { return Built([](size_t* length) { return hl7xml_build_ack_xml("R01", length); }); }},
      {"hl7xml_build_qry_q02_xml",
       [] {
         return Built([](size_t* length) {
           return hl7xml_build_qry_q02_xml(7, "S1", "20240101", "20240102", length);
         });
       }},
      {"hl7xml_build_qck_q02_xml",
       [] {
         return Built([](size_t* length) { return hl7xml_build_qck_q02_xml("Q02", "OK", length); });
       }},
      {"hl7xml_build_dsr_q03_xml",
       [] {
         const hl7xml_sample sample = Sample();
         return Built([&](size_t* length) {
           return hl7xml_build_dsr_q03_xml(7, "OK", "S1", &sample, "20240101", "20240102", length);
         });
       }},
  };
}

std::vector<EntryPoint> Readers() {
  static const std::string oru = BuiltOru();
  static const std::string dsr = BuiltDsr();
  static const std::string oruXml = BuiltXml([](size_t* length) {
    const hl7xml_sample sample = Sample();
    return hl7xml_build_oru_r01_xml(&sample, 1, length);
  });
  static const std::string dsrXml = BuiltXml([](size_t* length) {
    const hl7xml_sample sample = Sample();
    return hl7xml_build_dsr_q03_xml(7, "OK", "S1", &sample, "20240101", "20240102", length);
  });
  static const std::string qryXml = BuiltXml([](size_t* length) {
    return hl7xml_build_qry_q02_xml(7, "S1", "20240101", "20240102", length);
  });
  static const std::string qckXml =
      BuiltXml([](size_t* length) { return hl7xml_build_qck_q02_xml("Q02", "OK", length); });
  static const std::string ack =
      "MSH|^~\\&|LIS|LAB|zavo|4726|20240611||ACK^R01|A1|P|2.3.1\rMSA|AE|20240611-0042|bad|||207\r";
  static const std::string qry =
      "MSH|^~\\&|LIS|LAB|||20240611||QRY^Q02|Q-7|P|2.3.1\r"
      "QRD|20240611|R|D|Q-7|||RD|S1|OTH\rQRF|zavo|20240101|20240102\r";
  static const std::string qck =
      "MSH|^~\\&|LIS|LAB|||20240611||QCK^Q02|Q-7|P|2.3.1\rMSA|AA|Q-7\rQAK|SR|OK\r";
  // 14 digits do not fit ResultValue: the report says so.
  static const std::string cutOru = oru + "OBX|4|NM|GLU|x|12345678901234\r";
  return {
      {"hl7xml_message_type",
       [] {
         char type[32] = "";
         Library([&] { hl7xml_message_type(oru.c_str(), type, sizeof type); });
         return ReadTexts({type});
       }},
      {"hl7xml_parse",
       [] {
         hl7xml_sample sample{};
         int continuation = 0;
         const int read =
             Library([&] { return hl7xml_parse(dsr.c_str(), &sample, &continuation); });
         return ReadRecord(read == 1, sample, std::to_string(continuation));
       }},
      {"hl7xml_parse_with_report",
       [] {
         hl7xml_sample sample{};
         char report[512] = "";
         const int read = Library([&] {
           return hl7xml_parse_with_report(cutOru.c_str(), &sample, nullptr, report, sizeof report);
         });
         // Out of memory, the report may miss its line but says so; the record is read all
         // the same.
         return ReadRecord(
             read == 1, sample,
             WholeOrSaidLost(report,
                             "OBX[4]-5 \"12345678901234\" stored as \"123456789012\": "
                             "its record field holds 12 characters\n"));
       }},
      {"hl7xml_read_dsr_q03_xml",
       [] {
         hl7xml_sample sample{};
         const int read = Library([&] { return hl7xml_read_dsr_q03_xml(dsrXml.c_str(), &sample); });
         return ReadRecord(read == 1, sample);
       }},
      {"hl7xml_read_dsr_q03_xml_with_report",
       [] {
         hl7xml_sample sample{};
         char report[512] = "";
         const int read = Library([&] {
           return hl7xml_read_dsr_q03_xml_with_report(dsrXml.c_str(), &sample, report,
                                                      sizeof report);
         });
         return ReadRecord(read == 1, sample, report);
       }},
      {"hl7xml_read_oru_r01_xml",
       [] {
         hl7xml_sample sample{};
         Library([&] { hl7xml_read_oru_r01_xml(oruXml.c_str(), &sample); });
         return ReadRecord(false, sample);
       }},
      {"hl7xml_read_oru_r01_xml_with_report",
       [] {
         hl7xml_sample sample{};
         char report[512] = "";
         Library([&] {
           hl7xml_read_oru_r01_xml_with_report(oruXml.c_str(), &sample, report, sizeof report);
         });
         return ReadRecord(false, sample, report);
       }},
      {"hl7xml_read_ack",
       [] {
         char id[HL7XML_ACK_TEXT_SIZE], code[HL7XML_ACK_TEXT_SIZE], text[HL7XML_ACK_TEXT_SIZE];
         int error = 0;
         Library([&] {
           hl7xml_read_ack(ack.c_str(), id, sizeof id, code, sizeof code, text, sizeof text,
                           &error);
         });
         return ReadTexts({id, code, text, error != 0 ? std::to_string(error) : ""});
       }},
      {"hl7xml_read_qck_q02",
       [] {
         char id[32], status[32];
         Library([&] { hl7xml_read_qck_q02(qck.c_str(), id, sizeof id, status, sizeof status); });
         return ReadTexts({id, status});
       }},
      {"hl7xml_read_qck_q02_xml",
       [] {
         char status[32];
         Library([&] { hl7xml_read_qck_q02_xml(qckXml.c_str(), status, sizeof status); });
         return ReadTexts({status});
       }},
      {"hl7xml_read_qry_q02",
       [] {
         char id[32], sample[32], start[32], end[32];
         Library([&] {
           hl7xml_read_qry_q02(qry.c_str(), id, sizeof id, sample, sizeof sample, start,
                               sizeof start, end, sizeof end);
         });
         return ReadTexts({id, sample, start, end});
       }},
      {"hl7xml_read_qry_q02_xml",
       [] {
         char sample[32], start[32], end[32];
         Library([&] {
           hl7xml_read_qry_q02_xml(qryXml.c_str(), sample, sizeof sample, start, sizeof start, end,
                                   sizeof end);
         });
         return ReadTexts({sample, start, end});
       }},
      {"hl7xml_next_message",
       [] {
         const std::string file = oru + "\r" + oru;
         size_t offset = 0, length = 0;
         char* message = Library(
             [&] { return hl7xml_next_message(file.data(), file.size(), &offset, &length); });
         return Taken(message, length);
       }},
      {"hl7xml_field_fits",
       [] {
         char error[128] = "";
         const int fits =
             Library([&] { return hl7xml_field_fits("ResultValue", 3, 20, error, sizeof error); });
         return Answer(
             std::to_string(fits) +
             WholeOrLost(error, "Items[3].ResultValue: 20 characters, the field holds 12"));
       }},
      {"hl7xml_check_sample",
       [] {
         hl7xml_sample sample = Sample();
         std::memset(sample.PatientName, 'x', sizeof sample.PatientName);
         char error[128] = "";
         const int whole =
             Library([&] { return hl7xml_check_sample(&sample, error, sizeof error); });
         return Answer(std::to_string(whole) +
                       WholeOrLost(error, "PatientName: 50 characters, the field holds 49"));
       }},
  };
}

// hl7xml_validate's answer: its count and report; a failure when it says out of memory (-1 and
// no report, a finding, or the profile's error).
Answer Validated(const std::string& er7, const char* profile) {
  char* report = nullptr;
  const int errors =
      Library([&] { return hl7xml_validate(er7.data(), er7.size(), profile, &report); });
  if (errors == -1 && report == nullptr) return std::nullopt;
  Answer json = Taken(report, report != nullptr ? std::strlen(report) : 0);
  if (json && json->find("out of memory") != std::string::npos) return std::nullopt;
  return std::to_string(errors) + json.value_or("no report");
}

// What convert(xml, length) (armed) gives: the document, or a failure that hands none.
template <typename Convert>
Answer Converted(Convert convert) {
  char* xml = nullptr;
  size_t length = 0;
  if (Library([&] { return convert(&xml, &length); }) != 0) {
    return xml == nullptr ? Answer() : Answer("1 and a document");
  }
  return Taken(xml, length);
}

std::vector<EntryPoint> Conversions() {
  static const std::string oru = BuiltOru();
  static const std::string oruXml = BuiltXml([](size_t* length) {
    const hl7xml_sample sample = Sample();
    return hl7xml_build_oru_r01_xml(&sample, 1, length);
  });
  // OBX-19 lies beyond the v2.3.1 definition of OBX: the report names it.
  static const std::string beyond = oru + "OBX|4|NM|GLU||1||||||F||||||||x\r";
  return {
      {"hl7xml_convert",
       [] {
         return Converted([](char** xml, size_t* length) {
           return hl7xml_convert(oru.data(), oru.size(), xml, length);
         });
       }},
      {"hl7xml_convert_with_dictionary",
       [] {
         // The dictionaries of the test's folder, named in full.
         const std::string folder = std::filesystem::current_path().string();
         return Converted([&](char** xml, size_t* length) {
           return hl7xml_convert_with_dictionary(oru.data(), oru.size(), folder.c_str(), xml,
                                                 length);
         });
       }},
      {"hl7xml_convert_with_report",
       [] {
         char* xml = nullptr;
         size_t length = 0;
         char report[512] = "";
         const int result = Library([&] {
           return hl7xml_convert_with_report(beyond.data(), beyond.size(), nullptr, &xml, &length,
                                             report, sizeof report);
         });
         if (result != 0) return xml == nullptr ? Answer() : Answer("1 and a document");
         Answer document = Taken(xml, length);
         return document ? Answer(*document + report) : document;
       }},
      {"hl7xml_to_er7",
       [] {
         size_t length = 0;
         char* er7 = Library([&] { return hl7xml_to_er7(oruXml.data(), oruXml.size(), &length); });
         if (er7 != nullptr && length == 0) {  // the empty buffer is its "not converted"
           hl7xml_free(er7);
           return Answer();
         }
         return Taken(er7, length);
       }},
      {"hl7xml_escape",
       [] {
         char out[64];
         const size_t length =
             Library([&] { return hl7xml_escape("a|b^c\r", 6, nullptr, out, sizeof out); });
         return length == 0 ? Answer() : Answer(out);
       }},
      {"hl7xml_unescape",
       [] {
         char out[64];
         const size_t length = Library(
             [&] { return hl7xml_unescape("a\\F\\b\\X0D\\", 10, nullptr, out, sizeof out); });
         return length == 0 ? Answer() : Answer(std::string(out, length));
       }},
      {"hl7xml_validate", [] { return Validated(oru, nullptr); }},
      {"hl7xml_validate_profile",
       [] {
         return Validated(oru, R"({"messages": {"ORU^R01": {"requiredSegments": ["ORC"],
                                   "fields": {"PID-3": {"required": true},
                                              "OBX-3.1": {"pattern": "[A-Z]{2,5}"}}}}})");
       }},
  };
}

// The message model: each call on a message parsed beforehand, with memory to spare.
template <typename Use>
Answer OnMessage(const std::string& text, Use use) {
  hl7xml_msg* m = hl7xml_msg_parse(text.data(), text.size(), nullptr, 0);
  Answer answer = use(m);
  hl7xml_msg_free(m);
  return answer;
}

// The message's text after a change (0), or a failure (-1).
Answer Changed(hl7xml_msg* m, int result) {
  if (result != 0) return std::nullopt;
  size_t length = 0;
  return Taken(hl7xml_msg_encode(m, 1, &length), length);
}

std::vector<EntryPoint> MessageModel() {
  static const std::string oru = BuiltOru();
  constexpr size_t kBadPath = static_cast<size_t>(-1);
  return {
      {"hl7xml_msg_parse",
       [] {
         char error[128] = "";
         hl7xml_msg* m =
             Library([&] { return hl7xml_msg_parse(oru.data(), oru.size(), error, sizeof error); });
         if (m == nullptr) return error[0] != '\0' ? Answer() : Answer("no message, no reason");
         size_t length = 0;
         char* text = hl7xml_msg_encode(m, 0, &length);
         hl7xml_msg_free(m);
         return Taken(text, length);
       }},
      {"hl7xml_msg_get",
       [] {
         return OnMessage(oru, [](hl7xml_msg* m) {
           char value[64];
           const size_t length =
               Library([&] { return hl7xml_msg_get(m, "OBX[2]-3", value, sizeof value); });
           return length == kBadPath ? Answer() : Answer(value);
         });
       }},
      {"hl7xml_msg_raw",
       [] {
         return OnMessage(oru, [](hl7xml_msg* m) {
           char value[256];
           const size_t length =
               Library([&] { return hl7xml_msg_raw(m, "PID-5", value, sizeof value); });
           return length == kBadPath ? Answer() : Answer(value);
         });
       }},
      {"hl7xml_msg_count",
       [] {
         return OnMessage(oru, [](hl7xml_msg* m) {
           const size_t count = Library([&] { return hl7xml_msg_count(m, "OBX"); });
           return count == kBadPath ? Answer() : Answer(std::to_string(count));
         });
       }},
      {"hl7xml_msg_error",
       [] {
         return OnMessage(oru, [](hl7xml_msg* m) {
           char reason[256];
           Library([&] { return hl7xml_msg_get(m, "OBX[2]-0", nullptr, 0); });
           Library([&] { return hl7xml_msg_error(m, reason, sizeof reason); });
           // Out of memory, the reason is that, or lost.
           if (std::string(reason).empty() || std::string(reason) == "out of memory") {
             return Answer();
           }
           return Answer(reason);
         });
       }},
      {"hl7xml_msg_set",
       [] {
         return OnMessage(oru, [](hl7xml_msg* m) {
           return Changed(m, Library([&] { return hl7xml_msg_set(m, "OBX[5]-5[2].3", "a^b"); }));
         });
       }},
      {"hl7xml_msg_set_raw",
       [] {
         return OnMessage(oru, [](hl7xml_msg* m) {
           return Changed(m, Library([&] { return hl7xml_msg_set_raw(m, "PID-5", "Roe^Ann"); }));
         });
       }},
      {"hl7xml_msg_add_segment",
       [] {
         return OnMessage(oru, [](hl7xml_msg* m) {
           return Changed(m, Library([&] { return hl7xml_msg_add_segment(m, "ZPI"); }));
         });
       }},
      {"hl7xml_msg_remove_segment",
       [] {
         return OnMessage(oru, [](hl7xml_msg* m) {
           return Changed(m, Library([&] { return hl7xml_msg_remove_segment(m, "OBX[2]"); }));
         });
       }},
      {"hl7xml_msg_encode",
       [] {
         return OnMessage(oru, [](hl7xml_msg* m) {
           hl7xml_msg_set(m, "PID-5", "Roe^Ann");
           size_t length = 0;
           char* text = Library([&] { return hl7xml_msg_encode(m, 1, &length); });
           return Taken(text, length);
         });
       }},
  };
}

std::vector<EntryPoint> Stores() {
  static const std::string oru = BuiltOru();
  return {
      {"hl7xml_outbox_open",
       [] {
         const TemporaryFile file;
         char error[256] = "";
         hl7xml_outbox* outbox =
             Library([&] { return hl7xml_outbox_open(file.path(), error, sizeof error); });
         if (outbox == nullptr) return error[0] != '\0' ? Answer() : Answer("no outbox, no reason");
         // What was made must hold a message.
         const std::int64_t id = hl7xml_outbox_add(outbox, oru.data(), oru.size(), "a.hl7");
         hl7xml_outbox_close(outbox);
         return Answer(std::to_string(id));
       }},
      {"hl7xml_outbox_add",
       [] {
         return InFreshOutbox([](hl7xml_outbox* outbox) {
           const std::int64_t id =
               Library([&] { return hl7xml_outbox_add(outbox, oru.data(), oru.size(), "a.hl7"); });
           if (id == -1) return *hl7xml_outbox_error(outbox) != '\0' ? Answer() : Answer("-1");
           // Stored once: the next message takes the next id.
           const std::int64_t next = hl7xml_outbox_add(outbox, oru.data(), oru.size(), "b.hl7");
           return Answer(std::to_string(id) + ' ' + std::to_string(next));
         });
       }},
      {"hl7xml_outbox_list",
       [] {
         return InFreshOutbox([](hl7xml_outbox* outbox) {
           hl7xml_outbox_add(outbox, oru.data(), oru.size(), "a.hl7");
           size_t length = 0;
           char* list = Library([&] { return hl7xml_outbox_list(outbox, &length); });
           // The line without its time stamp.
           Answer text = Taken(list, length);
           if (text) text = text->substr(0, text->find("\t20"));
           return text;
         });
       }},
      {"hl7xml_outbox_send_nothing",
       [] {
         return InFreshOutbox([](hl7xml_outbox* outbox) {
           std::int64_t accepted = -1, rejected = -1;
           const int result = Library([&] {
             return hl7xml_outbox_send(outbox, "127.0.0.1", RefusingPort(), 1000, 0, 0, &accepted,
                                       &rejected);
           });
           return Sent(result, accepted, rejected);
         });
       }},
      {"hl7xml_outbox_send_refused",
       [] {
         return InFreshOutbox([](hl7xml_outbox* outbox) {
           hl7xml_outbox_add(outbox, oru.data(), oru.size(), "a.hl7");
           std::int64_t accepted = -1, rejected = -1;
           const int result = Library([&] {
             return hl7xml_outbox_send(outbox, "127.0.0.1", RefusingPort(), 1000, 0, 0, &accepted,
                                       &rejected);
           });
           Answer answer = Sent(result, accepted, rejected);
           // Whatever failed, the message is still there to send.
           size_t length = 0;
           Answer list = Taken(hl7xml_outbox_list(outbox, &length), length);
           const bool kept = list && list->compare(0, 2, "1\t") == 0 &&
                             list->find("\taccepted\t") == std::string::npos;
           return kept ? answer : Answer("the message is lost");
         });
       }},
      {"hl7xml_link_connect",
       [] {
         const int port = AcceptingPort();
         return Connected(oru, AfterConnect::kCarries, [&](char* error, size_t size) {
           return hl7xml_link_connect("127.0.0.1", port, 2000, error, size);
         });
       }},
      {"hl7xml_link_send",
       [] {
         return SentOn(hl7xml_link_connect("127.0.0.1", AcceptingPort(), 2000, nullptr, 0), oru);
       }},
      {"hl7xml_outbox_send",
       [] {
         const int port = AcceptingPort();
         return Delivered(
             oru, [&](hl7xml_outbox* outbox, std::int64_t* accepted, std::int64_t* rejected) {
               return hl7xml_outbox_send(outbox, "127.0.0.1", port, 2000, 0, 0, accepted, rejected);
             });
       }},
      {"hl7xml_link_connect_tls",
       [] {
         // OpenSSL's start and its algorithms, once they failed to load, fail for good by its
         // design: loaded first, unarmed. The library's own state is what must not be kept.
         SSL_CTX_free(SSL_CTX_new(TLS_client_method()));
         hl7xml_tls tls{};
         tls.insecure = 1;
         char error[256] = "";
         hl7xml_link* link = Library([&] {
           return hl7xml_link_connect_tls("127.0.0.1", RefusingPort(), 1000, &tls, error,
                                          sizeof error);
         });
         hl7xml_link_close(link);
         // The context made, the port refuses; out of memory, the reason is told instead.
         if (link != nullptr) return Answer("connected");
         if (std::strstr(error, "Connection refused") != nullptr) return Answer("refused");
         return error[0] != '\0' ? Answer() : Answer("no link, no reason");
       }},
      // Through the handshake: the context, then both sides' certificates checked.
      {"hl7xml_link_connect_tls_handshake",
       [] {
         const int port = AcceptingTlsPort();
         return Connected(oru, AfterConnect::kMayBeRefused, [&](char* error, size_t size) {
           return hl7xml_link_connect_tls("127.0.0.1", port, 2000, &kMutualTls, error, size);
         });
       },
       kMostHandshakeSteps},
      {"hl7xml_link_send_tls",
       [] {
         const int port = AcceptingTlsPort();
         return SentOn(hl7xml_link_connect_tls("127.0.0.1", port, 2000, &kMutualTls, nullptr, 0),
                       oru);
       }},
      {"hl7xml_outbox_send_tls",
       [] {
         const int port = AcceptingTlsPort();
         return Delivered(
             oru, [&](hl7xml_outbox* outbox, std::int64_t* accepted, std::int64_t* rejected) {
               return hl7xml_outbox_send_tls(outbox, "127.0.0.1", port, 2000, 0, 0, &kMutualTls,
                                             accepted, rejected);
             });
       },
       kMostHandshakeSteps},
      {"ReceivedStore",
       [] {
         const TemporaryFile file;
         return BadAllocIsFailure([&] {
           std::string error;
           std::unique_ptr<hl7::link::ReceivedStore> store =
               Library([&] { return hl7::link::ReceivedStore::open(file.path(), &error); });
           if (store == nullptr) return error.empty() ? Answer("no store, no reason") : Answer();
           const hl7::link::ReceivedMessage message{oru, oru, "ORU^R01", "127.0.0.1:4000"};
           return Outcome(store->store(message, &error));
         });
       }},
      {"ReceivedStore_store",
       [] {
         const TemporaryFile file;
         std::string error;
         std::unique_ptr<hl7::link::ReceivedStore> store =
             hl7::link::ReceivedStore::open(file.path(), &error);
         const std::string other = "MSH|^~\\&|LIS|LAB|||20240611||ORU^R01|X-9|P|2.3.1\r";
         const Answer first = BadAllocIsFailure([&] {
           const hl7::link::ReceivedMessage message{oru, oru, "ORU^R01", "127.0.0.1:4000"};
           return Outcome(Library([&] { return store->store(message, &error); }));
         });
         // Failed or not, the store takes the next message.
         const hl7::link::ReceivedMessage next{other, other, "ORU^R01", "127.0.0.1:4000"};
         const Answer second = Outcome(store->store(next, &error));
         if (!second) return Answer("the next message failed too: " + error);
         return first ? Answer(*first + ' ' + *second) : std::nullopt;
       }},
  };
}

std::vector<EntryPoint> EntryPoints() {
  std::vector<EntryPoint> all;
  for (auto group : {Builders, Readers, Conversions, MessageModel, Stores}) {
    for (EntryPoint& entry : group()) all.push_back(std::move(entry));
  }
  return all;
}

void PrintTo(const EntryPoint& entry, std::ostream* out) { *out << entry.name; }

// Where answer first differs from reference, a few bytes of each from there: records are long.
std::string Difference(const std::string& answer, const std::string& reference) {
  const size_t at =
      std::mismatch(answer.begin(), answer.end(), reference.begin(), reference.end()).first -
      answer.begin();
  auto near = [at](const std::string& text) {
    std::string shown;
    for (const char c : text.substr(std::min(at, text.size()), 40)) {
      char byte[8];
      std::snprintf(byte, sizeof byte, c >= ' ' && c <= '~' ? "%c" : "\\x%02x", c & 0xff);
      shown += byte;
    }
    return '"' + shown + '"';
  };
  return "another answer at byte " + std::to_string(at) + ": " + near(answer) + " instead of " +
         near(reference);
}

class AllocationFailure : public ::testing::TestWithParam<EntryPoint> {};

TEST_P(AllocationFailure, EachFailedAllocationIsReportedOrHarmless) {
  ASSERT_STRNE(failing_heap::Counted(), "") << "SQLite's allocator was in use before the test";
  const EntryPoint& entry = GetParam();
  Answer reference;
  const long allocations = failing_heap::RunFailing(0, [&] { reference = entry.call(); });
  ASSERT_TRUE(reference.has_value()) << entry.name << " fails with memory to spare";
  const std::vector<long> steps = FailingSteps(allocations, entry.mostSteps);
  RecordProperty("counted", failing_heap::Counted());
  RecordProperty("allocations", std::to_string(allocations));
  RecordProperty("steps", std::to_string(steps.size()));
  for (const long failAt : steps) {
    Answer answer;
    failing_heap::RunFailing(failAt, [&] { answer = entry.call(); });
    if (!answer) continue;
    EXPECT_TRUE(*answer == *reference)
        << entry.name << " with allocation " << failAt << " of " << allocations << " failing gave "
        << Difference(*answer, *reference);
  }
}

INSTANTIATE_TEST_SUITE_P(CInterface, AllocationFailure, ::testing::ValuesIn(EntryPoints()),
                         [](const ::testing::TestParamInfo<EntryPoint>& info) {
                           return std::string(info.param.name);
                         });

// The calls whose first one in a process loads what the process then keeps: the dictionaries and
// their segment plans, validation's rules, SQLite's and OpenSSL's own state, TLS's socket method.
std::vector<EntryPoint> FirstCalls() {
  const std::set<std::string> loading = {"hl7xml_convert",
                                         "hl7xml_convert_with_dictionary",
                                         "hl7xml_convert_with_report",
                                         "hl7xml_to_er7",
                                         "hl7xml_validate",
                                         "hl7xml_validate_profile",
                                         "hl7xml_outbox_open",
                                         "hl7xml_link_connect_tls",
                                         "hl7xml_link_connect_tls_handshake",
                                         "ReceivedStore"};
  std::vector<EntryPoint> first;
  for (EntryPoint& entry : EntryPoints()) {
    if (loading.count(entry.name) != 0) first.push_back(std::move(entry));
  }
  return first;
}

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
constexpr bool kThreadSanitizer = __has_feature(thread_sanitizer);
#else
constexpr bool kThreadSanitizer = false;
#endif

// What make gives in a child process forked from this one, or how the child ended.
std::string InChild(const std::function<std::string()>& make) {
  int ends[2];
  if (pipe(ends) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    const std::string text = make();
    for (size_t done = 0; done < text.size();) {
      const ssize_t written = write(ends[1], text.data() + done, text.size() - done);
      if (written <= 0) _exit(2);
      done += static_cast<size_t>(written);
    }
    _exit(0);
  }
  close(ends[1]);
  std::string text;
  char block[4096];
  for (ssize_t got; (got = read(ends[0], block, sizeof block)) > 0;) text.append(block, got);
  close(ends[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return "no child";
  if (WIFSIGNALED(status)) return "the child died of signal " + std::to_string(WTERMSIG(status));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child failed";
  return text;
}

class AllocationFailureInAFreshProcess : public ::testing::TestWithParam<EntryPoint> {};

// Each step in a process of its own, forked before the library was first called, so that what is
// loaded once fails in turn too; the call made again there must then give the right answer: what
// failed is not kept. A step between the edges fails every allocation up to the next one: memory
// that stays short, so that what goes on after a failure meets failures too. Leaks are not looked
// for in the children, which end without a check.
TEST_P(AllocationFailureInAFreshProcess, EachFailedAllocationIsReportedAndNotKept) {
  if (kThreadSanitizer) {
    GTEST_SKIP() << "a fork per step costs seconds under ThreadSanitizer, which finds nothing "
                    "here that the default and asan presets do not";
  }
  ASSERT_STRNE(failing_heap::Counted(), "") << "SQLite's allocator was in use before the test";
  const EntryPoint& entry = GetParam();
  const std::string first = InChild([&] {
    Answer answer;
    const long allocations = failing_heap::RunFailing(0, [&] { answer = entry.call(); });
    return std::to_string(allocations) + (answer ? "=" + *answer : "!");
  });
  const size_t mark = first.find_first_of("=!");
  ASSERT_TRUE(mark != std::string::npos && first[mark] == '=')
      << entry.name << " fails with memory to spare: " << first;
  const long allocations = std::stol(first.substr(0, mark));
  const std::string reference = first.substr(mark + 1);
  const std::vector<long> steps =
      FailingSteps(allocations, std::min(kMostForkedSteps, entry.mostSteps));
  RecordProperty("allocations", std::to_string(allocations));
  RecordProperty("steps", std::to_string(steps.size()));
  for (size_t step = 0; step < steps.size(); ++step) {
    const long failAt = steps[step];
    const long failing = step + 1 < steps.size() ? steps[step + 1] - failAt : 1;
    const std::string fault = InChild([&] {
      Answer answer;
      failing_heap::RunFailing(
          failAt, [&] { answer = entry.call(); }, failing);
      std::string faults;
      if (answer && *answer != reference) faults += "gave " + Difference(*answer, reference);
      failing_heap::Reset(0);  // the next call with memory to spare
      const Answer again = entry.call();
      if (!again) faults += "; left the next call failing";
      if (again && *again != reference)
        faults += "; left the next " + Difference(*again, reference);
      return faults;
    });
    EXPECT_EQ(fault, "") << entry.name << " with allocations " << failAt << " to "
                         << failAt + failing - 1 << " of " << allocations << " failing";
  }
}

INSTANTIATE_TEST_SUITE_P(FirstCall, AllocationFailureInAFreshProcess,
                         ::testing::ValuesIn(FirstCalls()),
                         [](const ::testing::TestParamInfo<EntryPoint>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
