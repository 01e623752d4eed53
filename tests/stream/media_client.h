#pragma once
// A raw-socket client for the media server tests: what goes over the wire is exactly what
// the test wrote, and what comes back is kept byte for byte.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dirs.h"
#include "platform/random.h"
#include "stream/media_connection.h"
#include "stream/media_server.h"
#include "testkit/testkit.h"
#include "platform/paths.h"
#include "testkit/raw_socket.h"

namespace qm::test {

struct Endpoint {
  int port = 0;
  std::string token;
};

inline Endpoint endpoint_of(const std::string& base_with_token) {
  // "http://127.0.0.1:{port}/{token}"
  const auto colon = base_with_token.rfind(':');
  const auto slash = base_with_token.find('/', colon);
  return {std::stoi(base_with_token.substr(colon + 1, slash - colon - 1)), base_with_token.substr(slash + 1)};
}

inline std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

inline Endpoint main_server() { return endpoint_of(start_media_server()); }

//! A server of its own with the given limits; a port of 0 when it could not listen.
inline Endpoint launched_server(const MediaServerLimits& limits) {
  const auto id = launch_media_server(limits);
  return id ? endpoint_of(id->base + "/" + id->token) : Endpoint{};
}

struct HttpReply {
  std::string raw;
  std::string status_line;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::string body;

  std::string header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
      if (k == name) return v;
    }
    return {};
  }
  bool has_header(std::string_view name) const {
    for (const auto& h : headers) {
      if (h.first == name) return true;
    }
    return false;
  }
};

inline HttpReply parse_reply(std::string raw) {
  HttpReply r;
  r.raw = std::move(raw);
  const auto end = r.raw.find("\r\n\r\n");
  if (end == std::string::npos) return r;
  std::string_view head(r.raw.data(), end);
  auto nl = head.find("\r\n");
  r.status_line = std::string(head.substr(0, nl));
  while (nl != std::string_view::npos) {
    head.remove_prefix(nl + 2);
    nl = head.find("\r\n");
    const std::string_view line = head.substr(0, nl);
    const auto colon = line.find(": ");
    r.headers.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
  }
  r.body = r.raw.substr(end + 4);
  return r;
}

//! Sends a whole request (optionally ending our side) and reads the reply until the server
//! closes.
inline HttpReply http_exchange(int port, std::string_view request, bool end_after_send = false) {
  const int fd = connect_to(port);
  send_text(fd, request);
  if (end_after_send) shutdown(fd, SHUT_WR);
  HttpReply r = parse_reply(read_to_end(fd));
  close(fd);
  return r;
}

//! A request head for the given method and target with extra header lines.
inline std::string request(std::string_view method, std::string_view target, std::string_view headers = {}) {
  std::string out = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  out += headers;
  out += "\r\n";
  return out;
}

//! "/{token}/stream?path=" followed by the already encoded path.
inline std::string stream_target(const Endpoint& e, std::string_view encoded_path) {
  return "/" + e.token + "/stream?path=" + std::string(encoded_path);
}

//! Percent-encodes every byte that is not unreserved (so "/" and "+" are encoded too).
inline std::string encode(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

inline std::string media_log_path() { return join_path(private_temp_dir().value_or("/nonexistent"), "still-maker-media-server.log"); }

//! The log's current length, to look only at lines written after it.
inline size_t log_mark() { return read_file_or_empty(media_log_path()).size(); }

//! Waits until the server's log holds the text past the mark (lines after a send failure are
//! written after the client already saw the connection end).
inline bool wait_for_log(std::string_view text, size_t since = 0) {
  return wait_until([&] {
    const std::string log = read_file_or_empty(media_log_path());
    return log.size() > since && log.find(text, since) != std::string::npos;
  });
}

}  // namespace qm::test
