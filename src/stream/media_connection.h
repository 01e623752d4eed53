#pragma once
// One connection of the media server, and the start of a listener with its accept thread.
// Internal to the server; tests use it to run a listener with short time limits.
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
  size_t max_threads = 128;     //!< connections served at once; more wait to be accepted
};

//! Where a started listener answers.
struct MediaServerIdentity {
  std::string base;   //!< "http://127.0.0.1:{port}"
  std::string token;  //!< 32 lower-case hex digits
};

//! Binds 127.0.0.1 on a free port, draws a token and starts the first connection thread, which
//! accepts (never joined).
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

//! Serves one request on an accepted socket and closes it.
void handle_media_connection(int fd, const std::string& token, const MediaServerLimits& limits);
//! The POST handler: checks the target, gathers the body, writes it, answers.
void handle_upload(MediaConn& conn, const MediaTarget& target, const MediaRequest& req, std::string_view prefix);

}  // namespace qm
