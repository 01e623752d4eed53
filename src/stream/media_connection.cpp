#include "stream/media_connection.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>

#include "platform/fs.h"
#include "stream/media_server.h"

namespace qm {

namespace {

constexpr size_t kHeadRecv = 1024;
// Real request heads are a few hundred bytes; a longer one is not a client of ours.
constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kChunk = 1024 * 1024;
constexpr size_t kMaxSend = 2147483647;
constexpr size_t kSendfileStep = size_t{1} << 30;

void set_timeout(int fd, int opt, int ms) {
  timeval tv{ms / 1000, static_cast<suseconds_t>((ms % 1000) * 1000)};
  (void)setsockopt(fd, SOL_SOCKET, opt, &tv, sizeof tv);
}

// errno of a send or receive that ran into its time limit.
int timeout_errno(int err) { return err == EWOULDBLOCK ? EAGAIN : err; }

}  // namespace

MediaConn::MediaConn(int fd, std::string_view token, const MediaServerLimits& limits)
    : m_fd(fd), m_token(token), m_limits(limits) {
  // The receive limit is set before the first receive, by whoever receives.
  set_timeout(fd, SO_SNDTIMEO, limits.send_timeout_ms);
}

MediaConn::~MediaConn() {
  if (m_holding) media_server_log(m_held);
  if (!m_failed && !m_peer_closed) drain();
  close(m_fd);
}

void MediaConn::drain() {
  int queued = 0;
  if (m_owed == 0 && (ioctl(m_fd, FIONREAD, &queued) != 0 || queued == 0)) return;
  // Closing with unread bytes makes the kernel reset the connection, which can destroy the
  // answer before the client reads it; a client that is told its upload failed (or worked)
  // must see that, not retry. So end our side, then read out what the client still sends.
  shutdown(m_fd, SHUT_WR);
  set_recv_timeout(m_limits.drain_read_ms);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_limits.drain_total_ms);
  char buf[65536];
  while (std::chrono::steady_clock::now() < deadline) {
    const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    m_owed -= std::min<uint64_t>(m_owed, static_cast<uint64_t>(n));
    if (m_owed == 0 && (ioctl(m_fd, FIONREAD, &queued) != 0 || queued == 0)) return;
  }
}

std::string MediaConn::scrubbed(std::string_view message) const {
  std::string line(message);
  for (size_t at = line.find(m_token); !m_token.empty() && at != std::string::npos; at = line.find(m_token, at)) {
    line.replace(at, m_token.size(), "[token]");
  }
  return line;
}

void MediaConn::log(std::string_view message) {
  const std::string line = scrubbed(message);
  if (!m_holding) return media_server_log(line);
  m_holding = false;
  const std::string_view both[] = {m_held, line};
  media_server_log(both);
}

void MediaConn::log_with_next(std::string_view message) {
  if (m_holding) media_server_log(m_held);
  m_held = scrubbed(message);
  m_holding = true;
}

void MediaConn::set_recv_timeout(int ms) {
  if (ms == m_recv_timeout_ms) return;
  set_timeout(m_fd, SO_RCVTIMEO, ms);
  m_recv_timeout_ms = ms;
}

void MediaConn::fail(int err) { fail_text(os_error_text(timeout_errno(err))); }

void MediaConn::fail_text(std::string_view text) {
  m_failed = true;
  log("CONN ERR " + std::string(text));
}

bool MediaConn::send_all(std::string_view bytes, bool more) {
  while (!bytes.empty()) {
    const ssize_t n = send(m_fd, bytes.data(), std::min(bytes.size(), kMaxSend), MSG_NOSIGNAL | (more ? MSG_MORE : 0));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
      return false;
    }
    if (n == 0) {
      fail_text("failed to write whole buffer");
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void MediaConn::reply(int status, std::string_view message) {
  log("RESP " + std::to_string(status) + " " + std::string(message));
  (void)send_all(status_reply(status, message));
}

long MediaConn::recv_some(char* buf, size_t len) {
  for (;;) {
    const ssize_t n = recv(m_fd, buf, len, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) m_peer_closed = true;
    return n;
  }
}

namespace {

// Sends count bytes of the file from offset; false (after logging) when the connection ends
// early. A file that turns out shorter than its size ends the body early, as a short read does.
bool send_file_bytes(MediaConn& c, int file, uint64_t offset, uint64_t count) {
  auto off = static_cast<off_t>(offset);
  bool use_sendfile = true;
  std::unique_ptr<char[]> buf;
  while (count > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(count, kSendfileStep));
    if (use_sendfile) {
      const ssize_t n = sendfile(c.fd(), file, &off, want);
      if (n > 0) {
        count -= static_cast<uint64_t>(n);
        continue;
      }
      if (n == 0) return true;
      if (errno == EINTR) continue;
      // Files on some file systems cannot be spliced; read them instead.
      if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        c.fail(errno);
        return false;
      }
      use_sendfile = false;
      buf = std::make_unique<char[]>(kChunk);
    }
    const ssize_t n = pread(file, buf.get(), std::min<uint64_t>(count, kChunk), off);
    if (n < 0) {
      if (errno == EINTR) continue;
      c.fail(errno);
      return false;
    }
    if (n == 0) return true;
    if (!c.send_all(std::string_view(buf.get(), static_cast<size_t>(n)))) return false;
    off += n;
    count -= static_cast<uint64_t>(n);
  }
  return true;
}

void serve_file(MediaConn& c, const MediaRequest& req, const std::string& path) {
  // Opened before anything is answered: an unreadable file gets a 404 rather than a 200 head
  // followed by a cut connection, and a FIFO cannot block the open.
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat st{};
  if (file < 0 || fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (file >= 0) close(file);
    c.reply(404, "file not found");
    return;
  }
  const auto size = static_cast<uint64_t>(st.st_size);
  const std::string_view type = mime_for_path(path);
  const auto range = parse_range(req.range, size);
  const uint64_t length = range ? range->last - range->first + 1 : size;
  c.log("RESP " + std::to_string(range ? 206 : 200) + " " + std::string(type) + " len=" + std::to_string(length));
  const bool head_only = equals_ascii_nocase(req.method, "HEAD");
  // The head waits for the first body bytes so that both leave in one segment.
  if (c.send_all(file_reply_head(type, size, range), !head_only && length > 0) && !head_only) {
    (void)send_file_bytes(c, file, range ? range->first : 0, length);
  }
  close(file);
}

}  // namespace

void handle_media_connection(int fd, const std::string& token, const MediaServerLimits& limits) {
  MediaConn c(fd, token, limits);
  std::string buffer;
  buffer.reserve(4096);
  size_t head_end = std::string::npos;
  // The whole head must arrive in time, not just each piece of it: a client that trickles a
  // byte now and then would otherwise hold its thread for ever.
  const auto head_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.head_timeout_ms);
  while (head_end == std::string::npos) {
    if (buffer.size() > kMaxHead) {
      c.reply(431, "request head too large");
      return;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(head_deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      c.fail(EAGAIN);
      return;
    }
    c.set_recv_timeout(static_cast<int>(std::min<int64_t>(left.count(), limits.recv_timeout_ms)));
    char chunk[kHeadRecv];
    const long n = c.recv_some(chunk, sizeof chunk);
    if (n < 0) {
      c.fail(errno);
      return;
    }
    if (n == 0) return;
    const size_t from = buffer.size() < 3 ? 0 : buffer.size() - 3;
    buffer.append(chunk, static_cast<size_t>(n));
    head_end = buffer.find("\r\n\r\n", from);
  }
  const std::string_view head(buffer.data(), head_end + 4);
  const std::string_view prefix = std::string_view(buffer).substr(head_end + 4);
  const MediaRequest req = parse_request_head(head);
  // The request's line shares one write with the line that answers it.
  c.log_with_next("REQ " + req.method + " " + loggable_target(req.target, token));
  const uint64_t announced = req.content_length.value_or(0);
  c.set_owed(announced - std::min<uint64_t>(announced, prefix.size()));

  if (equals_ascii_nocase(req.method, "OPTIONS")) {
    c.log("RESP 204 OPTIONS preflight");
    (void)c.send_all(preflight_reply());
    return;
  }
  const MediaTarget target = parse_target(req.target, token);
  switch (target.status) {
    case TargetStatus::NotFound: return c.reply(404, "not found");
    case TargetStatus::Forbidden: return c.reply(403, "forbidden");
    case TargetStatus::BadRequest: return c.reply(400, "bad request");
    case TargetStatus::MissingPath: return c.reply(400, "missing path");
    case TargetStatus::Ok: break;
  }
  if (equals_ascii_nocase(req.method, "POST")) {
    c.set_recv_timeout(limits.recv_timeout_ms);
    handle_upload(c, target, req, prefix);
  } else {
    serve_file(c, req, target.path);
  }
}

}  // namespace qm
