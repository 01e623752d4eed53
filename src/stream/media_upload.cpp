// Uploads: the body goes to a temporary file beside the target first, so that a short or
// failed upload never leaves a half-written or emptied file behind. A write that fails is
// answered (507 when the disk is full, else 500) rather than with a dropped connection.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <utility>

#include "platform/append_file.h"
#include "platform/fs.h"
#include "platform/http.h"
#include "platform/paths.h"
#include "stream/media_connection.h"
#include "stream/media_server.h"

namespace qm {

namespace {

constexpr size_t kBodyRecv = 256 * 1024;

class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }
  int release() { return std::exchange(m_fd, -1); }

 private:
  int m_fd;
};

bool has_parent_component(std::string_view path) {
  for (;;) {
    const size_t sep = path.find_first_of("/\\");
    if (path.substr(0, sep) == "..") return true;
    if (sep == std::string_view::npos) return false;
    path.remove_prefix(sep + 1);
  }
}

bool read_exact(int fd, char* p, size_t n, off_t off) {
  while (n > 0) {
    const ssize_t r = pread(fd, p, n, off);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
    off += r;
  }
  return true;
}

// True when the file already holds the body's bytes at offset: a retried append that
// arrived the first time.
bool holds_bytes(int file, int body, uint64_t offset, uint64_t count) {
  auto a = std::make_unique<char[]>(kBodyRecv);
  auto b = std::make_unique<char[]>(kBodyRecv);
  uint64_t done = 0;
  while (done < count) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kBodyRecv, count - done));
    if (!read_exact(file, a.get(), n, static_cast<off_t>(offset + done)) ||
        !read_exact(body, b.get(), n, static_cast<off_t>(done)) || !std::equal(a.get(), a.get() + n, b.get())) {
      return false;
    }
    done += n;
  }
  return true;
}

// Copies count bytes of body (from its start) to the end of file at offset `at`.
bool append_body(int file, int body, uint64_t at, uint64_t count) {
  auto in = off64_t{0};
  auto out = static_cast<off64_t>(at);
  while (count > 0) {
    const ssize_t n = copy_file_range(body, &in, file, &out, static_cast<size_t>(std::min<uint64_t>(count, 1u << 30)), 0);
    if (n > 0) {
      count -= static_cast<uint64_t>(n);
      continue;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    // Not supported between these files: copy through memory.
    auto buf = std::make_unique<char[]>(kBodyRecv);
    while (count > 0) {
      const size_t step = static_cast<size_t>(std::min<uint64_t>(kBodyRecv, count));
      if (!read_exact(body, buf.get(), step, in)) {
        if (errno == 0) errno = EIO;
        return false;
      }
      for (size_t done = 0; done < step;) {
        const ssize_t w = pwrite(file, buf.get() + done, step - done, out);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
        out += w;
      }
      in += static_cast<off64_t>(step);
      count -= step;
    }
  }
  return true;
}

// Answers an upload whose bytes could not be written; the system's reason goes to the log.
void write_failed(MediaConn& c, int err) {
  c.log("WRITE ERR " + os_error_text(err));
  if (err == ENOSPC || err == EDQUOT) return c.reply(507, "insufficient storage");
  c.reply(500, "write failed");
}

// Receives the next piece of a body. A client must keep the body's pace (MinRate) as well as
// send within the receive limit; one that falls behind gets -1 with EAGAIN, as a time-out.
long recv_paced(MediaConn& c, MinRate& pace, char* buf, size_t len, int recv_timeout_ms) {
  for (;;) {
    const auto now = MinRate::Clock::now();
    if (!pace.keeps_up(now)) {
      errno = EAGAIN;
      return -1;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(pace.window_end() - now).count();
    const bool pace_first = left < recv_timeout_ms;
    c.set_recv_timeout(pace_first ? static_cast<int>(left) : recv_timeout_ms);
    const long n = c.recv_some(buf, len);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && pace_first) continue;  // the window's end
    if (n > 0) pace.add(static_cast<uint64_t>(n));
    return n;
  }
}

// A retried append whose bytes already stand in the file succeeds without writing again; a
// piece that does not start at the file's end is refused with 409.
void finish_append(MediaConn& c, const std::string& target, int body, uint64_t length, std::optional<uint64_t> offset) {
  const AppendPiece piece{
      .length = length,
      .stands_at = [&](int file, uint64_t at) { return holds_bytes(file, body, at, length); },
      .write_at = [&](int file, uint64_t at) { return append_body(file, body, at, length); },
  };
  auto r = append_piece(target, piece, offset, 0666);
  if (!r) return write_failed(c, r.error());
  switch (r->outcome) {
    case AppendOutcome::Appended:
    case AppendOutcome::AlreadyThere: return c.reply(200, "OK");
    case AppendOutcome::Mismatch:
    case AppendOutcome::Missing: return c.reply(409, "offset mismatch");
  }
}

}  // namespace

void handle_upload(MediaConn& c, const MediaTarget& t, const MediaRequest& req, std::string_view prefix,
                   const MediaServerLimits& limits) {
  if (has_parent_component(t.path)) return c.reply(400, "bad path");
  const auto parent = parent_path(t.path);
  const auto folder = canonicalize(parent ? *parent : t.path);
  if (!folder || !write_root_admits(*folder)) return c.reply(403, "path not allowed");
  if (!req.content_length) return c.reply(400, "missing content-length");
  const uint64_t length = *req.content_length;
  if (length == 0) return c.reply(400, "empty body");
  std::optional<uint64_t> offset;
  if (t.append && t.offset) {
    offset = parse_u64(*t.offset);
    if (!offset) return c.reply(400, "bad offset");
  }
  const auto name = last_component(t.path);
  if (!name) return write_failed(c, EISDIR);
  const std::string target = join_path(*folder, *name);

  std::string temp;
  Fd body(create_temp_sibling(target, temp));
  if (body.get() < 0) return write_failed(c, errno);
  // An append needs the body only until it is copied: drop the name at once.
  const bool named = !t.append;
  if (!named) unlink(temp.c_str());
  const auto abandon = [&] {
    if (named) unlink(temp.c_str());
  };

  const size_t take = static_cast<size_t>(std::min<uint64_t>(prefix.size(), length));
  uint64_t got = take;
  if (!write_all_fd(body.get(), prefix.substr(0, take))) {
    const int err = errno;
    abandon();
    return write_failed(c, err);
  }
  c.set_owed(length - got);
  // A client that waits to be asked for its body (curl does, for a second) is asked once the
  // upload is known to be taken in; a refusal above is its final answer instead.
  if (req.expect_continue && got < length && !c.send_all("HTTP/1.1 100 Continue\r\n\r\n")) {
    abandon();
    return;
  }
  auto buf = std::make_unique<char[]>(kBodyRecv);
  MinRate pace(std::chrono::milliseconds(limits.body_window_ms), limits.body_window_bytes);
  while (got < length) {
    const long n = recv_paced(c, pace, buf.get(), static_cast<size_t>(std::min<uint64_t>(kBodyRecv, length - got)),
                              limits.recv_timeout_ms);
    if (n < 0) {
      const int err = errno;
      abandon();
      return c.fail(err);
    }
    if (n == 0) break;
    if (!write_all_fd(body.get(), std::string_view(buf.get(), static_cast<size_t>(n)))) {
      // What the client still sends is read out before the close (MediaConn), so that it sees
      // the answer.
      const int err = errno;
      abandon();
      return write_failed(c, err);
    }
    got += static_cast<uint64_t>(n);
    c.set_owed(length - got);
  }
  if (got < length) {
    abandon();
    return c.reply(400, "short body");
  }

  if (t.append) return finish_append(c, target, body.get(), length, offset);
  if (const int err = finish_temp(body.release(), 0, temp, target); err != 0) return write_failed(c, err);
  c.reply(200, "OK");
}

}  // namespace qm
