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

enum class ReadStatus { Ok, Closed, Bad, TooLarge };

//! Reads one request; buffer carries bytes already received past the previous request.
ReadStatus read_http_request(int fd, std::string& buffer, HttpRequest& out, size_t max_body);
//! Writes all bytes (no SIGPIPE); false when the peer is gone or the send timed out.
bool send_all(int fd, std::string_view bytes);
//! A complete response with a body.
std::string http_response(int status, std::string_view reason, std::string_view content_type,
                          std::string_view body, bool keep_alive,
                          std::string_view extra_headers = {});
//! Opens a loopback TCP listener on port (0: any free port); -1 on failure. Close-on-exec.
int listen_loopback(int port, int& bound_port);

}  // namespace qm
