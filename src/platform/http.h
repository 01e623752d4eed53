#pragma once
// Minimal HTTP/1.1 reading and writing over a connected socket, for the headless host.
#include <chrono>
#include <cstddef>
#include <cstdint>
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
//! Writes all bytes (no SIGPIPE); false when the peer is gone or the send timed out.
bool send_all(int fd, std::string_view bytes);
//! A complete response with a body.
std::string http_response(int status, std::string_view reason, std::string_view content_type,
                          std::string_view body, bool keep_alive,
                          std::string_view extra_headers = {});
//! The pace a peer must keep while it sends a request body: at least min_bytes in every window.
//! A peer that stalls or drips a byte now and then falls short at the end of a window and is
//! dropped, whatever each single receive waits.
class MinRate {
 public:
  using Clock = std::chrono::steady_clock;
  MinRate(Clock::duration window, uint64_t min_bytes, Clock::time_point now = Clock::now())
      : m_window(window), m_min(min_bytes), m_end(now + window) {}
  void add(uint64_t bytes) { m_got += bytes; }
  //! False once a window has ended short of min_bytes; a window that ended with enough starts
  //! the next one.
  bool keeps_up(Clock::time_point now);
  //! When the current window ends: the next moment keeps_up has something to decide.
  Clock::time_point window_end() const { return m_end; }

 private:
  Clock::duration m_window;
  uint64_t m_min;
  Clock::time_point m_end;
  uint64_t m_got = 0;
};

//! Opens a loopback TCP listener on port (0: any free port); -1 on failure. Close-on-exec.
int listen_loopback(int port, int& bound_port);

}  // namespace qm
