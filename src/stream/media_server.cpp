#include "stream/media_server.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/bounded_log.h"
#include "platform/fs.h"
#include "platform/http.h"
#include "platform/paths.h"
#include "platform/random.h"
#include "stream/media_command.h"
#include "stream/media_connection.h"

namespace qm {

namespace {

constexpr const char* kLogName = "still-maker-media-server.log";
// Two lines per range request add up over a long film: the log keeps its newer part.
constexpr size_t kLogLimit = 4u * 1024 * 1024;

std::mutex g_roots_mu;
std::vector<std::string> g_roots;

[[noreturn]] void fatal(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::abort();
}

template <class F>
void start_detached(F&& body) {
  try {
    std::thread(std::forward<F>(body)).detach();
  } catch (const std::system_error& e) {
    fatal(std::string("failed to spawn thread: ") + e.what());
  }
}

// Connections are accepted by the threads that serve them: a thread waits in accept, serves
// the connection it got to the end and goes back to accept, so no connection is handed from
// one thread to another and no thread is started per request. A thread that takes a
// connection while no other waits in accept starts one more, up to `max` threads: with `max`
// connections being served nobody accepts, and further clients queue in the listener's
// backlog instead of each holding a thread. A thread that has waited kIdleFor in accept (the
// listener's receive time limit) ends while another still waits; no more than kMaxIdle wait.
class Acceptors {
 public:
  Acceptors(int listen_fd, std::string token, const MediaServerLimits& limits)
      : m_listen(listen_fd), m_token(std::move(token)), m_limits(limits), m_max(std::max<size_t>(limits.max_threads, 1)) {
    timeval idle{static_cast<time_t>(kIdleFor.count()), 0};
    (void)setsockopt(m_listen, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
  }

  void start_first() {
    {
      std::lock_guard lock(m_mu);
      ++m_threads;
      ++m_waiting;
    }
    start_detached([this] { run(); });
  }

 private:
  static constexpr size_t kMaxIdle = 32;
  static constexpr std::chrono::seconds kIdleFor{30};

  void run() {
    // An aborted range read makes the next send fail with EPIPE; sendfile has no flag to stop
    // the signal, so it is blocked in every connection thread.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    for (;;) {
      const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        const int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK) {
          std::lock_guard lock(m_mu);
          if (m_waiting > 1) {
            --m_waiting;
            --m_threads;
            return;
          }
        } else if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
          // Out of descriptors or memory: wait a moment instead of spinning on the same error.
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        continue;
      }
      bool another = false;
      {
        std::lock_guard lock(m_mu);
        --m_waiting;
        if (m_waiting == 0 && m_threads < m_max) {
          ++m_threads;
          ++m_waiting;
          another = true;
        }
      }
      if (another) start_detached([this] { run(); });
      handle_media_connection(fd, m_token, m_limits);
      std::lock_guard lock(m_mu);
      if (m_waiting >= kMaxIdle) {
        --m_threads;
        return;
      }
      ++m_waiting;
    }
  }

  const int m_listen;
  const std::string m_token;
  const MediaServerLimits m_limits;
  const size_t m_max;
  std::mutex m_mu;
  size_t m_threads = 0;  //!< threads started and not ended, guarded by m_mu
  size_t m_waiting = 0;  //!< of them, those in (or on their way to) accept, guarded by m_mu
};

}  // namespace

std::expected<MediaServerIdentity, int> launch_media_server(const MediaServerLimits& limits) {
  int port = 0;
  const int fd = listen_loopback(0, port);
  if (fd < 0) return std::unexpected(errno);
  MediaServerIdentity id{"http://127.0.0.1:" + std::to_string(port), random_hex(16)};
  // Threads wait for connections until the process ends, so the pool is never destroyed.
  (new Acceptors(fd, id.token, limits))->start_first();
  return id;
}

const std::string& start_media_server() {
  static const std::string base = [] {
    const auto id = launch_media_server(MediaServerLimits{});
    if (!id) fatal("绑定本地媒体 server 失败: " + os_error_text(id.error()));
    return id->base + "/" + id->token;
  }();
  return base;
}

void register_write_root(const std::string& dir) {
  const auto canon = canonicalize(dir);
  if (!canon) return;
  std::lock_guard lock(g_roots_mu);
  if (std::find(g_roots.begin(), g_roots.end(), *canon) == g_roots.end()) g_roots.push_back(*canon);
}

std::vector<std::string> write_roots() {
  std::lock_guard lock(g_roots_mu);
  return g_roots;
}

bool write_root_admits(const std::string& dir) {
  std::lock_guard lock(g_roots_mu);
  // Canonical paths have no "." or ".." and no trailing "/", so a prefix that ends at a
  // separator is a component-wise ancestor.
  return std::any_of(g_roots.begin(), g_roots.end(), [&](const std::string& root) {
    if (dir == root) return true;
    if (root == "/") return dir.starts_with('/');
    return dir.size() > root.size() && dir.starts_with(root) && dir[root.size()] == '/';
  });
}

void media_server_log(std::string_view message) { media_server_log(std::span(&message, 1)); }

void media_server_log(std::span<const std::string_view> messages) {
  if (messages.empty()) return;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now).count());
  const std::string stamp = "[" + std::to_string(secs) + "] ";
  std::string lines;
  for (const std::string_view m : messages) {
    if (!lines.empty()) lines += '\n';
    lines += stamp;
    lines += m;
  }
  static auto* log = new BoundedTempLog(kLogName, kLogLimit);  // lives as long as the threads that write it
  log->append(lines);
}

CmdResult cmd_media_server_base(CallCtx&, const Args&) { return json(start_media_server()); }

}  // namespace qm
