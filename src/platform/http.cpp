/*
 * Turns the bytes of a request head into an HttpRequest, formats and sends responses, paces body
 * uploads and opens the listening socket. parse_http_head looks up its own parsed headers to
 * settle body_length, which tells the caller how many bytes follow; it leaves the body itself
 * empty. Only MinRate keeps state between calls.
 */
#include "platform/http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <strings.h>

namespace qm {

std::string_view HttpRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    // The length test is needed because strncasecmp stops after k.size() characters and would
    // accept a mere prefix. With repeated headers the first one received wins.
    if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) return v;
  }
  return {};
}

bool HttpRequest::keep_alive() const {
  const auto c = header("connection");
  // An absent header compares equal over zero characters, so without the empty test a plain
  // HTTP/1.0 request would be kept open.
  if (version == "HTTP/1.0") return strncasecmp(c.data(), "keep-alive", c.size()) == 0 && !c.empty();
  return !(c.size() == 5 && strncasecmp(c.data(), "close", 5) == 0);
}

namespace {

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

ReadStatus parse_http_head(std::string_view head, HttpRequest& out, size_t max_body, size_t& body_length) {
  out = HttpRequest{};
  body_length = 0;
  const auto line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  const auto sp1 = line.find(' ');
  const auto sp2 = line.rfind(' ');
  // A single space means a part is missing. The last space ends the target, so "GET /a b HTTP/1.1"
  // gives the target "/a b".
  if (sp1 == std::string_view::npos || sp2 == sp1) return ReadStatus::Bad;
  out.method = line.substr(0, sp1);
  out.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  out.version = line.substr(sp2 + 1);
  if (!out.version.starts_with("HTTP/1.")) return ReadStatus::Bad;
  size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    auto next = head.find("\r\n", pos);
    if (next == std::string_view::npos) next = head.size();
    const std::string_view h = head.substr(pos, next - pos);
    const auto colon = h.find(':');
    if (colon == std::string_view::npos) return ReadStatus::Bad;
    out.headers.emplace_back(trim(h.substr(0, colon)), trim(h.substr(colon + 1)));
    pos = next + 2;
  }
  if (!out.header("transfer-encoding").empty()) return ReadStatus::Bad;
  if (const auto cl = out.header("content-length"); !cl.empty()) {
    char* end = nullptr;
    const std::string text(cl);
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    // strtoull accepts a sign and would turn "-1" into a huge number, hence the digit test; *end
    // catches trailing text such as "12x".
    if (end == text.c_str() || *end != '\0' || !std::isdigit(static_cast<unsigned char>(text[0]))) {
      return ReadStatus::Bad;
    }
    // Digits beyond the range come back as the largest value, so they end here too for any smaller
    // max_body.
    if (v > max_body) return ReadStatus::TooLarge;
    body_length = static_cast<size_t>(v);
  }
  return ReadStatus::Ok;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes; the rest goes in the next round.
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string http_response(int status, std::string_view reason, std::string_view content_type,
                          std::string_view body, bool keep_alive, std::string_view extra_headers) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  if (!content_type.empty()) out += "Content-Type: " + std::string(content_type) + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "Cache-Control: no-store\r\n";
  out += keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  // Copied as given, so each extra header must bring its own "\r\n".
  out += extra_headers;
  out += "\r\n";
  out += body;
  return out;
}

// Bytes count only for the window they arrive in: with a minimum of 1000, a first window of 5000
// does not make up for 900 in the second. The next window starts at now, not at the old end, so a
// late call does not shorten it.
bool MinRate::keeps_up(Clock::time_point now) {
  if (now < m_end) return true;
  if (m_got < m_min) return false;
  m_end = now + m_window;
  m_got = 0;
  return true;
}

int listen_loopback(int port, int& bound_port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  // Lets a restarted program bind a port whose old connections still linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 128) != 0) {
    close(fd);
    return -1;
  }
  socklen_t len = sizeof addr;
  // With port 0 the system chooses, so the real port is read back from the socket.
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  bound_port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace qm
