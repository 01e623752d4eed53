#pragma once
// Minimal HTTP/1.1 reading and writing over a connected socket, for the headless host.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm {

struct HttpRequest {
  std::string method;
  std::string target;  //!< path and query as sent
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  //! The value of a header (name compared without case), or empty.
  std::string_view header(std::string_view name) const;
  bool keep_alive() const;
};

enum class ReadStatus { Ok, Bad, TooLarge };

//! Request heads longer than this are refused.
inline constexpr size_t kMaxHttpHead = 64 * 1024;

//! Parses a request head (the bytes before its blank line) into out's method, target, version
//! and headers, and sets body_length to the announced body's length. A chunked body is Bad; one
//! longer than max_body is TooLarge.
ReadStatus parse_http_head(std::string_view head, HttpRequest& out, size_t max_body, size_t& body_length);
//! Receives a body of length bytes into out; buffer holds the bytes already received after the
//! head and keeps those past the body. False when the peer ends or a receive fails first.
bool read_http_body(int fd, std::string& buffer, size_t length, std::string& out);
//! Writes all bytes (no SIGPIPE); false when the peer is gone or the send timed out.
bool send_all(int fd, std::string_view bytes);
//! A complete response with a body.
std::string http_response(int status, std::string_view reason, std::string_view content_type,
                          std::string_view body, bool keep_alive,
                          std::string_view extra_headers = {});
//! Opens a loopback TCP listener on port (0: any free port); -1 on failure. Close-on-exec.
int listen_loopback(int port, int& bound_port);

}  // namespace qm
