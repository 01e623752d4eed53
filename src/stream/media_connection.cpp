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

PendingHead::PendingHead(int f, const MediaServerLimits& limits, Clock::time_point now)
    : fd(f),
      head_deadline(now + std::chrono::milliseconds(limits.head_timeout_ms)),
      deadline(std::min(head_deadline, now + std::chrono::milliseconds(limits.recv_timeout_ms))) {}

HeadProgress read_head_now(PendingHead& p, const MediaServerLimits& limits, int wait_ms) {
  bool heard = false;
  // The first receive may wait, within the receive time limit set here (a timer of the socket's
  // own, cheaper to arm than one of poll's).
  if (wait_ms > 0) set_timeout(p.fd, SO_RCVTIMEO, wait_ms);
  for (;;) {
    if (p.buffer.size() > kMaxHead) return HeadProgress::Ready;  // answered 431
    char chunk[kHeadRecv];
    const ssize_t n = recv(p.fd, chunk, sizeof chunk, wait_ms > 0 && !heard ? 0 : MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      media_server_log("CONN ERR " + os_error_text(errno));
      close(p.fd);
      return HeadProgress::Ended;
    }
    if (n == 0) {  // the peer left before its head was complete
      close(p.fd);
      return HeadProgress::Ended;
    }
    heard = true;
    if (p.buffer.capacity() < 4096) p.buffer.reserve(4096);
    const size_t from = p.buffer.size() < 3 ? 0 : p.buffer.size() - 3;
    p.buffer.append(chunk, static_cast<size_t>(n));
    p.head_end = p.buffer.find("\r\n\r\n", from);
    if (p.head_end != std::string::npos) return HeadProgress::Ready;
  }
  if (heard) {
    // Each piece must come within the receive limit, and the whole head by its own limit: a
    // client that trickles a byte now and then is not waited for without end.
    const auto now = PendingHead::Clock::now();
    p.deadline = std::min(p.head_deadline, now + std::chrono::milliseconds(limits.recv_timeout_ms));
  }
  return HeadProgress::More;
}

void drop_late_head(PendingHead& p) {
  media_server_log("CONN ERR " + os_error_text(timeout_errno(EAGAIN)));
  close(p.fd);
}

void serve_media_request(PendingHead p, const std::string& token, const MediaServerLimits& limits) {
  MediaConn c(p.fd, token, limits);
  if (p.head_end == std::string::npos) return c.reply(431, "request head too large");
  const std::string& buffer = p.buffer;
  const size_t head_end = p.head_end;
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
    handle_upload(c, target, req, prefix, limits);
  } else {
    serve_file(c, req, target.path);
  }
}

}  // namespace qm
