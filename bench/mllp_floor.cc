// The least a single-threaded MLLP server can spend per message on this machine: it waits in
// epoll, reads a frame, appends a log line of the given size to a file and sends a fixed answer
// of the given size, and does nothing else. Measured by mllp_load as the server (its process id),
// it shows what of listen's CPU time the kernel alone takes. Linux only.
//
//   mllp_floor PORT LOG_FILE [LOG_BYTES [ANSWER_BYTES]]
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Listen(int port) {
  const int sock = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  const int on = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(sock, 16) != 0) {
    return -1;
  }
  return sock;
}

void Watch(int epoll, int fd) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: mllp_floor PORT LOG_FILE [LOG_BYTES [ANSWER_BYTES]]\n");
    return 2;
  }
  const int listener = Listen(std::atoi(argv[1]));
  const int log = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  if (listener < 0 || log < 0) {
    std::perror("mllp_floor");
    return 4;
  }
  const std::string line(argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 7300, 'x');
  std::string answer =
      "\x0b" + std::string(argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 130, 'A');
  answer += "\r\x1c\r";
  const int epoll = epoll_create1(0);
  Watch(epoll, listener);
  char buffer[16384];
  for (;;) {
    epoll_event events[16];
    const int ready = epoll_wait(epoll, events, 16, -1);
    for (int i = 0; i < ready; ++i) {
      const int fd = events[i].data.fd;
      if (fd == listener) {
        const int peer = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
        if (peer >= 0) Watch(epoll, peer);
        continue;
      }
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        close(fd);
        continue;
      }
      // One frame per read, as the load sends one and waits for its answer.
      if (n >= 2 && buffer[n - 2] == '\x1c' && buffer[n - 1] == '\r') {
        if (write(log, line.data(), line.size()) < 0) return 4;
        if (send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) close(fd);
      }
    }
  }
}
