#include "stream/media_server.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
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

// Every connection is served by a thread of its own, and at most `max` connections are
// served at once: the accept thread waits for a free thread before it takes the next one, so
// stalled clients queue in the listener's backlog instead of each holding a thread. A thread
// whose connection has ended waits a while for the next one instead of ending: starting and
// ending a thread per request (its stack mapped, probed and unmapped, with a TLB flush on
// every core) cost more than serving a small range. Threads that find no work end after a
// while, and no more than kMaxIdle wait at a time.
class ConnectionThreads {
 public:
  explicit ConnectionThreads(size_t max) : m_max(std::max<size_t>(max, 1)) {}

  //! Waits until fewer than `max` connections are being served, then serves this one.
  void serve(std::function<void()> job) {
    {
      std::unique_lock lock(m_mu);
      m_free.wait(lock, [&] { return m_busy < m_max; });
      ++m_busy;
      if (m_idle > m_jobs.size()) {
        m_jobs.push_back(std::move(job));
        m_cv.notify_one();
        return;
      }
    }
    start_detached([this, job = std::move(job)]() mutable { run(std::move(job)); });
  }

 private:
  static constexpr size_t kMaxIdle = 32;
  static constexpr auto kIdleFor = std::chrono::seconds(30);

  void run(std::function<void()> job) {
    for (;;) {
      job();
      job = nullptr;
      std::unique_lock lock(m_mu);
      --m_busy;
      m_free.notify_one();
      if (m_idle >= kMaxIdle) return;
      ++m_idle;
      const bool got = m_cv.wait_for(lock, kIdleFor, [&] { return !m_jobs.empty(); });
      --m_idle;
      if (!got) return;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
  }

  const size_t m_max;
  std::mutex m_mu;
  std::condition_variable m_cv;    //!< a job waits for an idle thread
  std::condition_variable m_free;  //!< the accept thread waits for a free place
  std::deque<std::function<void()>> m_jobs;
  size_t m_idle = 0;
  size_t m_busy = 0;  //!< connections handed over and not yet served to the end
};

void accept_loop(int listen_fd, const std::string& token, const MediaServerLimits& limits) {
  // An aborted range read makes the next send fail with EPIPE; sendfile has no flag to stop
  // the signal, so it is blocked here and in every connection thread started from here.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // Threads wait here for connections until the process ends, so the pool is never destroyed.
  auto* threads = new ConnectionThreads(limits.max_threads);
  for (;;) {
    const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors or memory: wait a moment instead of spinning on the same error.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      continue;
    }
    threads->serve([fd, token, limits] { handle_media_connection(fd, token, limits); });
  }
}

}  // namespace

std::expected<MediaServerIdentity, int> launch_media_server(const MediaServerLimits& limits) {
  int port = 0;
  const int fd = listen_loopback(0, port);
  if (fd < 0) return std::unexpected(errno);
  MediaServerIdentity id{"http://127.0.0.1:" + std::to_string(port), random_hex(16)};
  start_detached([fd, token = id.token, limits] { accept_loop(fd, token, limits); });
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

void media_server_log(std::string_view message) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now).count());
  std::string line = "[" + std::to_string(secs) + "] ";
  line += message;
  static auto* log = new BoundedTempLog(kLogName, kLogLimit);  // lives as long as the threads that write it
  log->append(line);
}

CmdResult cmd_media_server_base(CallCtx&, const Args&) { return json(start_media_server()); }

}  // namespace qm
