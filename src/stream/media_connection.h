#pragma once
// One connection of the media server, and the start of a listener with its accept thread.
// Internal to the server; tests use it to run a listener with short time limits.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "stream/media_protocol.h"

namespace qm {

//! Time limits of a connection.
struct MediaServerLimits {
  int recv_timeout_ms = 60000;  //!< a client that stops sending is dropped
  int head_timeout_ms = 10000;  //!< a client whose request head is not complete by then is dropped
  int send_timeout_ms = 60000;  //!< a client that stops reading is dropped
  int drain_read_ms = 5000;     //!< wait for unread request bytes, per receive
  int drain_total_ms = 30000;   //!< and in total
  int body_window_ms = 10000;   //!< an upload's body must bring body_window_bytes in each such window
  uint64_t body_window_bytes = 8192;
  size_t max_threads = 128;     //!< requests served at once; more wait for a thread
  size_t max_idle = 32;         //!< threads waiting for connections; more end
  size_t max_pending = 8192;    //!< connections whose heads are still arriving; the oldest gives way
};

//! Where a started listener answers.
struct MediaServerIdentity {
  std::string base;   //!< "http://127.0.0.1:{port}"
  std::string token;  //!< 32 lower-case hex digits
};

//! Binds 127.0.0.1 on a free port, draws a token and starts the first connection thread, which
//! accepts and gathers request heads (never joined).
//! Returns the errno of a failed bind or listen.
[[nodiscard]] std::expected<MediaServerIdentity, int> launch_media_server(const MediaServerLimits& limits);

//! A connected client: sending, receiving, logging and the close that first reads out what
//! the client still sends, so that it sees the answer rather than a reset.
class MediaConn {
 public:
  MediaConn(int fd, std::string_view token, const MediaServerLimits& limits);
  ~MediaConn();
  MediaConn(const MediaConn&) = delete;
  MediaConn& operator=(const MediaConn&) = delete;

  int fd() const { return m_fd; }
  //! Logs a line with the token scrubbed out, after the line held back, if any.
  void log(std::string_view message);
  //! Holds a line back until the next one of this connection or its end, so that the two
  //! share one write to the log.
  void log_with_next(std::string_view message);
  //! Logs "CONN ERR" with the system's text of err; the connection ends without more bytes.
  void fail(int err);
  void fail_text(std::string_view text);
  //! Sends every byte (held back for what follows when more is set); on failure logs it
  //! through fail() and returns false.
  bool send_all(std::string_view bytes, bool more = false);
  //! Logs "RESP {status} {message}" and sends the status reply.
  void reply(int status, std::string_view message);
  //! The receive time limit for the receives that follow (set only when it changes).
  void set_recv_timeout(int ms);
  //! Receives at most len bytes; 0 when the peer closed, -1 with errno on failure.
  long recv_some(char* buf, size_t len);
  //! Request body bytes announced but not yet received.
  void set_owed(uint64_t owed) { m_owed = owed; }
  uint64_t owed() const { return m_owed; }
  //! The peer has closed its side; nothing is left to read out.
  void mark_peer_closed() { m_peer_closed = true; }

 private:
  void drain();
  std::string scrubbed(std::string_view message) const;

  int m_fd;
  int m_recv_timeout_ms = -1;  //!< last receive time limit set on m_fd, -1 for none
  std::string m_held;          //!< a line waiting for the next one, scrubbed
  bool m_holding = false;
  std::string m_token;
  MediaServerLimits m_limits;
  uint64_t m_owed = 0;
  bool m_peer_closed = false;
  bool m_failed = false;
};

//! A connection whose request head is still arriving.
struct PendingHead {
  using Clock = std::chrono::steady_clock;
  //! A connection just accepted.
  PendingHead(int fd, const MediaServerLimits& limits, Clock::time_point now);

  int fd;
  std::string buffer;                   //!< what has arrived so far
  size_t head_end = std::string::npos;  //!< where the blank line ending the head starts, once there
  Clock::time_point head_deadline;      //!< the whole head must be in by then
  Clock::time_point deadline;           //!< head_deadline, or earlier after a silence of the receive limit
};

enum class HeadProgress {
  Ready,  //!< a whole head is there, or one too long to take: serve_media_request answers it
  More,   //!< the head is not complete and the peer may send more
  Ended,  //!< the connection is closed: the peer left, or a receive failed
};

//! Takes what the peer has sent so far; when nothing has come yet, waits at most wait_ms for it
//! (the receive time limit of the socket is left at that).
HeadProgress read_head_now(PendingHead& p, const MediaServerLimits& limits, int wait_ms = 0);
//! Ends a connection whose head did not arrive in time: a "CONN ERR" line, no reply.
void drop_late_head(PendingHead& p);
//! Answers the request of a head that read_head_now found Ready, and closes the connection.
void serve_media_request(PendingHead p, const std::string& token, const MediaServerLimits& limits);
//! The POST handler: checks the target, gathers the body, writes it, answers.
void handle_upload(MediaConn& conn, const MediaTarget& target, const MediaRequest& req, std::string_view prefix,
                   const MediaServerLimits& limits);

}  // namespace qm
