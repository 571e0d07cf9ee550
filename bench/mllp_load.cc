// One MLLP client on one connection: sends a message, waits for the end of its answer's frame,
// and again, for a given time, each time with a new MSH-10 (the file's own followed by a
// counter), as an analyzer sends new results, for at least the given time and at least 10,000
// answers. Prints the answers per second and, given the server's process id, the server's CPU
// time per answer (user and system, from /proc: ticks of 10 ms, so the count keeps them few
// against the whole). Given a CA, a certificate and a key, the
// connection speaks TLS (the library's TlsStream) after one handshake. Linux only (it reads
// /proc).
//
//   mllp_load HOST PORT MESSAGE_FILE SECONDS [SERVER_PID [CA CERT KEY]]
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "hl7_link_security.h"

namespace {

using Clock = std::chrono::steady_clock;

// The connection: the socket, and TLS over it when asked.
struct Peer {
  int sock = -1;
  std::unique_ptr<hl7::link::TlsStream> tls;
};

// The process's user and system time in seconds; negative when they cannot be read.
struct CpuTime {
  double user = -1;
  double system = -1;
};

CpuTime CpuSeconds(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  CpuTime time;
  if (pid.empty() || !std::getline(stat, line)) return time;
  // The command name may hold spaces: the fields are counted after its closing parenthesis.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (int n = 3; fields >> field && n <= 15; ++n) {
    if (n == 14) time.user = std::strtod(field.c_str(), nullptr) / tick;
    if (n == 15) time.system = std::strtod(field.c_str(), nullptr) / tick;
  }
  return time;
}

std::string Framed(const std::string& text) {
  std::string message = text;
  if (!message.empty() && message.front() == '\x0b') return message;
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return "\x0b" + message + "\r\x1c\r";
}

int Connect(const char* host, const char* port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, port, &hints, &found) != 0) return -1;
  int sock = -1;
  for (addrinfo* a = found; a != nullptr && sock < 0; a = a->ai_next) {
    sock = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (sock >= 0 && connect(sock, a->ai_addr, a->ai_addrlen) != 0) {
      close(sock);
      sock = -1;
    }
  }
  freeaddrinfo(found);
  if (sock >= 0) {
    const int on = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  return sock;
}

// The least number of answers timed, whatever the time given.
constexpr long long kMinAnswers = 10000;

// Where the counter goes: MSH-10 gets kCounterDigits more characters, "-00000000".
constexpr std::size_t kCounterDigits = 8;

std::size_t AddCounter(std::string& message) {
  std::size_t at = 0;
  for (int bar = 0; bar < 9 && at != std::string::npos; ++bar) at = message.find('|', at + 1);
  if (at == std::string::npos) return std::string::npos;
  const std::size_t end = message.find('|', at + 1);
  message.insert(end, "-" + std::string(kCounterDigits, '0'));
  return end + 1;
}

void SetCounter(std::string& message, std::size_t at, long long counter) {
  for (std::size_t i = kCounterDigits; i-- > 0; counter /= 10) {
    message[at + i] = static_cast<char>('0' + counter % 10);
  }
}

bool SendAll(Peer& peer, const std::string& bytes) {
  if (peer.tls != nullptr) {
    return peer.tls->writeAll(bytes, Clock::now() + std::chrono::seconds(10)).status ==
           hl7::link::IoStatus::kOk;
  }
  const int sock = peer.sock;
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = send(sock, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until the answer's frame ends (0x1C 0x0D); the bytes after it are kept for the next.
bool ReceiveAnswer(Peer& peer, std::string& pending) {
  char buffer[16384];
  for (;;) {
    const std::size_t end = pending.find("\x1c\r");
    if (end != std::string::npos) {
      pending.erase(0, end + 2);
      return true;
    }
    if (peer.tls != nullptr) {
      const hl7::link::IoResult result =
          peer.tls->readSome(buffer, sizeof buffer, Clock::now() + std::chrono::seconds(10));
      if (result.status != hl7::link::IoStatus::kOk) return false;
      pending.append(buffer, result.count);
      continue;
    }
    const ssize_t n = recv(peer.sock, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: mllp_load HOST PORT MESSAGE_FILE SECONDS [SERVER_PID [CA CERT KEY]]\n");
    return 2;
  }
  std::ifstream file(argv[3], std::ios::binary);
  std::string message =
      Framed(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
  const std::size_t counterAt = AddCounter(message);
  if (counterAt == std::string::npos) {
    std::fprintf(stderr, "mllp_load: %s holds no MSH-10\n", argv[3]);
    return 2;
  }
  long long sent = 0;
  const double seconds = std::strtod(argv[4], nullptr);
  const std::string pid = argc > 5 ? argv[5] : "";
  Peer peer;
  peer.sock = Connect(argv[1], argv[2]);
  if (peer.sock < 0) {
    std::fprintf(stderr, "mllp_load: cannot connect to %s:%s\n", argv[1], argv[2]);
    return 4;
  }
  if (argc > 8) {
    hl7::link::TlsClientSettings settings;
    settings.caFiles = {argv[6]};
    settings.certificateFile = argv[7];
    settings.keyFile = argv[8];
    std::string error;
    peer.tls =
        hl7::link::TlsStream::open(hl7::link::TlsContext::forClient(settings, &error), peer.sock,
                                   argv[1], Clock::now() + std::chrono::seconds(10), &error);
    if (peer.tls == nullptr) {
      std::fprintf(stderr, "mllp_load: %s\n", error.c_str());
      return 4;
    }
  }
  std::string pending;
  // A few round trips first, so that the server's first-message costs are not timed.
  for (int i = 0; i < 100; ++i) {
    SetCounter(message, counterAt, ++sent);
    if (!SendAll(peer, message) || !ReceiveAnswer(peer, pending)) return 4;
  }
  const CpuTime cpuBefore = CpuSeconds(pid);
  const Clock::time_point start = Clock::now();
  const Clock::time_point end =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  long long answers = 0;
  while (Clock::now() < end || answers < kMinAnswers) {
    SetCounter(message, counterAt, ++sent);
    if (!SendAll(peer, message) || !ReceiveAnswer(peer, pending)) {
      std::fprintf(stderr, "mllp_load: the connection failed after %lld answers\n", answers);
      return 4;
    }
    ++answers;
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const CpuTime cpuAfter = CpuSeconds(pid);
  if (peer.tls != nullptr) peer.tls->shutdown();
  peer.tls.reset();
  close(peer.sock);
  std::printf("%.0f messages/s", answers / elapsed);
  if (cpuBefore.system >= 0 && cpuAfter.system >= 0) {
    const double user = (cpuAfter.user - cpuBefore.user) * 1e6 / answers;
    const double system = (cpuAfter.system - cpuBefore.system) * 1e6 / answers;
    std::printf(", %.1f us server CPU per message (user %.1f, system %.1f)", user + system, user,
                system);
  }
  std::printf(" (%lld messages, %zu bytes each)\n", answers, message.size());
  return 0;
}
