#pragma once
// A raw loopback TCP client for the servers' tests: what goes over the wire is exactly what the
// test wrote, what comes back is kept byte for byte, and a peer can be made as slow as a test
// needs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace qm::test {

//! Connects to 127.0.0.1:port (-1 on failure); receives wait at most 30 s.
inline int connect_to(int port, int rcvbuf = 0) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  timeval tv{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

inline void send_text(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

inline std::string read_to_end(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

//! A slow peer: sends `first`, then the bytes of `drip` one at a time and over again, a byte every
//! 100 ms (or nothing at all when drip is empty), until the server ends the connection. Returns what the
//! server sent before it did, or none when it still held the connection after `patience`.
inline std::optional<std::string> feed_until_closed(int fd, std::string_view first, std::string_view drip,
                                                    std::chrono::milliseconds patience = std::chrono::seconds(20)) {
  send_text(fd, first);
  const auto end = std::chrono::steady_clock::now() + patience;
  for (size_t i = 0; std::chrono::steady_clock::now() < end; ++i) {
    pollfd p{fd, POLLIN, 0};
    // The wait for the server's end doubles as the pace of the drip.
    if (poll(&p, 1, 100) == 1) return read_to_end(fd);
    if (!drip.empty()) send_text(fd, drip.substr(i % drip.size(), 1));
  }
  return std::nullopt;
}

}  // namespace qm::test
