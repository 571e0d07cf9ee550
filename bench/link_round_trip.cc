// The link client's round trip against a bare socket write and read of the same bytes: one
// connection on the loopback interface to an in-process peer that answers each frame with a
// fixed ACK. Prints the medians of several rounds and their ratio.
//
// Usage: hl7xml_link_bench [ROUND_TRIPS_PER_ROUND [ROUNDS]]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "hl7_link.h"

namespace {

using Clock = std::chrono::steady_clock;

// A 5 KB ORU^R01 as an analyzer sends it: 50 OBX lines.
std::string Result() {
  std::string message =
      "MSH|^~\\&|ANALYZER|LAB|LIS|CENTRAL|20260101120000||ORU^R01|BENCH-1|P|2.3.1\r"
      "PID|1||P-1||Doe^Jane||19800101|F\rOBR|1|S-1|F-1|^^^PANEL\r";
  for (int i = 1; i <= 50; ++i) {
    message += "OBX|" + std::to_string(i) + "|NM|T" + std::to_string(i) + "^Test number " +
               std::to_string(i) +
               "||5.4|mmol/L|3.9-6.1|N|||F|||20260101115900||operator^analyzer\r";
  }
  return message;
}

void NoDelay(int s) {
  int on = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Answers every frame on the connections it accepts with the ACK, until the listener closes.
void Serve(int listener, const std::string& ack) {
  for (;;) {
    const int connection = accept(listener, nullptr, nullptr);
    if (connection < 0) return;
    NoDelay(connection);
    std::vector<char> buffer(64 * 1024);
    std::string pending;
    for (;;) {
      const ssize_t count = recv(connection, buffer.data(), buffer.size(), 0);
      if (count <= 0) break;
      pending.append(buffer.data(), static_cast<std::size_t>(count));
      std::size_t end;
      while ((end = pending.find("\x1c\r")) != std::string::npos) {
        pending.erase(0, end + 2);
        if (send(connection, ack.data(), ack.size(), MSG_NOSIGNAL) < 0) break;
      }
    }
    close(connection);
  }
}

// Bare: the framed bytes written, then read until the answer's end block and CR.
double BareRound(int port, const std::string& framed, int count) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::exit(1);
  NoDelay(s);
  std::vector<char> buffer(64 * 1024);
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < count; ++i) {
    if (send(s, framed.data(), framed.size(), MSG_NOSIGNAL) < 0) std::exit(1);
    std::string answer;
    while (answer.size() < 2 || answer.compare(answer.size() - 2, 2, "\x1c\r") != 0) {
      const ssize_t n = recv(s, buffer.data(), buffer.size(), 0);
      if (n <= 0) std::exit(1);
      answer.append(buffer.data(), static_cast<std::size_t>(n));
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  close(s);
  return seconds / count;
}

double ClientRound(int port, const std::string& message, int count) {
  hl7::link::Client client("127.0.0.1", port, std::chrono::seconds(10));
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < count; ++i) {
    if (client.send(message).status != hl7::link::Answer::kAccepted) std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count() / count;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
  const std::string message = Result();
  const std::string framed = hl7::link::Framed(message);
  const std::string ack = hl7::link::Framed(
      "MSH|^~\\&|LIS|CENTRAL|ANALYZER|LAB|20260101120000||ACK^R01|A-1|P|2.3.1\rMSA|AA|BENCH-1\r");

  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(listener, 4) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::perror("listen");
    return 1;
  }
  std::thread(Serve, listener, ack).detach();
  const int port = ntohs(address.sin_port);

  std::vector<double> bare, client;
  for (int round = 0; round < rounds; ++round) {  // interleaved, so drift hits both alike
    bare.push_back(BareRound(port, framed, count));
    client.push_back(ClientRound(port, message, count));
  }
  const double b = Median(bare) * 1e6, c = Median(client) * 1e6;
  std::printf("round trip of a %zu-byte ORU^R01 on loopback, median of %d rounds of %d:\n",
              framed.size(), rounds, count);
  std::printf("  bare socket write+read  %8.1f us\n", b);
  std::printf("  hl7::link::Client::send %8.1f us  (%.2fx)\n", c, c / b);
  return 0;
}
