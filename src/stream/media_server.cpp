#include "stream/media_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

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

// Connections are accepted by the threads that serve them: a thread takes a connection and,
// when its request head is already there (as it is for nearly every client), serves it to the
// end, so no connection is handed from one thread to another and no thread is started per
// request. A connection whose head is not complete yet is parked in the threads' shared epoll
// set, which every waiting thread watches together with the listener; whichever thread sees
// the rest of the head arrive serves it. So a client that connects and sends nothing (or
// dribbles its head) holds a descriptor and a few bytes but never a thread, and a timer in the
// same set closes it once its head's time has run out.
//
// A thread that leaves the set to serve while no other waits in it starts one more, up to `max`
// threads: with `max` requests being served nobody accepts, and further clients queue in the
// listener's backlog. A thread that has waited kIdleFor with nothing to do ends while another
// still waits; no more than kMaxIdle wait.
class Acceptors {
 public:
  Acceptors(int listen_fd, std::string token, const MediaServerLimits& limits)
      : m_listen(listen_fd), m_token(std::move(token)), m_limits(limits), m_max(std::max<size_t>(limits.max_threads, 1)) {
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    m_timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_epoll < 0 || m_timer < 0) fatal("media server: " + os_error_text(errno));
    (void)fcntl(m_listen, F_SETFL, fcntl(m_listen, F_GETFL) | O_NONBLOCK);
    watch(EPOLL_CTL_ADD, m_listen, kListenKey);
    watch(EPOLL_CTL_ADD, m_timer, kTimerKey);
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
  using Clock = PendingHead::Clock;
  static constexpr size_t kMaxIdle = 32;
  static constexpr std::chrono::seconds kIdleFor{30};
  // Late heads are closed in batches at most this often rather than one wake-up each.
  static constexpr std::chrono::milliseconds kSweepGap{50};
  static constexpr uint64_t kListenKey = ~uint64_t{0};
  static constexpr uint64_t kTimerKey = ~uint64_t{0} - 1;

  // A parked connection; its key in the epoll set carries the fd and a generation, so that an
  // event for a connection already gone never reaches a later one with the same fd.
  struct Parked {
    PendingHead head;
    uint32_t generation;
  };

  // Every registration is one-shot: one event goes to one thread, which arms it again when it
  // is done with it.
  void watch(int op, int fd, uint64_t key) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.u64 = key;
    if (epoll_ctl(m_epoll, op, fd, &ev) != 0 && (fd == m_listen || fd == m_timer)) {
      fatal("media server: " + os_error_text(errno));
    }
  }

  void run() {
    // An aborted range read makes the next send fail with EPIPE; sendfile has no flag to stop
    // the signal, so it is blocked in every connection thread.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    for (;;) {
      epoll_event ev{};
      const int n = epoll_wait(m_epoll, &ev, 1, static_cast<int>(std::chrono::milliseconds(kIdleFor).count()));
      if (n < 0) {
        if (errno == EINTR) continue;
        fatal("media server: " + os_error_text(errno));
      }
      if (n == 0) {
        std::lock_guard lock(m_mu);
        if (m_waiting > 1) {
          --m_waiting;
          --m_threads;
          return;
        }
        continue;
      }
      std::optional<PendingHead> ready;
      if (ev.data.u64 == kListenKey) {
        ready = accept_one();
      } else if (ev.data.u64 == kTimerKey) {
        sweep();
      } else {
        ready = resume(ev.data.u64);
      }
      if (!ready) continue;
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
      serve_media_request(std::move(*ready), m_token, m_limits);
      std::lock_guard lock(m_mu);
      if (m_waiting >= kMaxIdle) {
        --m_threads;
        return;
      }
      ++m_waiting;
    }
  }

  // Takes one connection from the listener and reads what its client has sent; the head when it
  // is whole, else none (the connection is parked or ended).
  std::optional<PendingHead> accept_one() {
    const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      const int err = errno;
      if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
        // Out of descriptors or memory: the oldest parked connection makes room, else wait a
        // moment instead of spinning on the same error.
        if (!evict_oldest()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      watch(EPOLL_CTL_MOD, m_listen, kListenKey);
      return std::nullopt;
    }
    // Another thread may take the next connection while this one reads its head.
    watch(EPOLL_CTL_MOD, m_listen, kListenKey);
    return gather(PendingHead(fd, m_limits, Clock::now()), false);
  }

  std::optional<PendingHead> resume(uint64_t key) {
    const int fd = static_cast<int>(key & 0xffffffffu);
    std::optional<PendingHead> head;
    {
      std::lock_guard lock(m_parked_mu);
      const auto it = m_parked.find(fd);
      if (it == m_parked.end() || it->second.generation != key >> 32) return std::nullopt;
      head.emplace(std::move(it->second.head));
      m_parked.erase(it);
    }
    return gather(std::move(*head), true);
  }

  std::optional<PendingHead> gather(PendingHead head, bool registered) {
    switch (read_head_now(head, m_limits)) {
      case HeadProgress::Ready: return head;
      case HeadProgress::Ended: return std::nullopt;
      case HeadProgress::More: break;
    }
    if (head.deadline <= Clock::now()) {
      drop_late_head(head);
      return std::nullopt;
    }
    std::lock_guard lock(m_parked_mu);
    if (m_parked.size() >= std::max<size_t>(m_limits.max_pending, 1)) evict_oldest_locked();
    m_generation = m_generation % 0x7fffffffu + 1;
    const uint64_t key = uint64_t{m_generation} << 32 | static_cast<uint32_t>(head.fd);
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.u64 = key;
    if (epoll_ctl(m_epoll, registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, head.fd, &ev) != 0) {
      close(head.fd);  // the set cannot take it (out of memory or watches): it cannot wait
      return std::nullopt;
    }
    const auto deadline = head.deadline;
    const int fd = head.fd;
    m_parked.insert_or_assign(fd, Parked{std::move(head), m_generation});
    if (deadline < m_timer_at) arm_timer_locked(deadline);
    return std::nullopt;
  }

  // Closes every parked connection whose time has run out and sets the timer for the next.
  void sweep() {
    uint64_t expirations = 0;
    (void)!read(m_timer, &expirations, sizeof expirations);
    std::vector<PendingHead> late;
    {
      std::lock_guard lock(m_parked_mu);
      const auto now = Clock::now();
      auto next = Clock::time_point::max();
      for (auto it = m_parked.begin(); it != m_parked.end();) {
        if (it->second.head.deadline <= now) {
          late.push_back(std::move(it->second.head));
          it = m_parked.erase(it);
        } else {
          next = std::min(next, it->second.head.deadline);
          ++it;
        }
      }
      m_timer_at = Clock::time_point::max();
      if (next != Clock::time_point::max()) arm_timer_locked(next);
      watch(EPOLL_CTL_MOD, m_timer, kTimerKey);
    }
    for (PendingHead& head : late) drop_late_head(head);
  }

  void arm_timer_locked(Clock::time_point at) {
    at = std::max(at, Clock::now() + kSweepGap);
    m_timer_at = at;
    // steady_clock is CLOCK_MONOTONIC on Linux.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
    spec.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    (void)timerfd_settime(m_timer, TFD_TIMER_ABSTIME, &spec, nullptr);
  }

  bool evict_oldest() {
    std::lock_guard lock(m_parked_mu);
    return evict_oldest_locked();
  }

  // The connection that has waited longest for its head gives way to a new one.
  bool evict_oldest_locked() {
    const auto oldest = std::min_element(m_parked.begin(), m_parked.end(), [](const auto& a, const auto& b) {
      return a.second.head.head_deadline < b.second.head.head_deadline;
    });
    if (oldest == m_parked.end()) return false;
    close(oldest->second.head.fd);
    m_parked.erase(oldest);
    return true;
  }

  const int m_listen;
  const std::string m_token;
  const MediaServerLimits m_limits;
  const size_t m_max;
  int m_epoll = -1;
  int m_timer = -1;
  std::mutex m_mu;
  size_t m_threads = 0;  //!< threads started and not ended, guarded by m_mu
  size_t m_waiting = 0;  //!< of them, those not serving a request, guarded by m_mu
  std::mutex m_parked_mu;
  std::unordered_map<int, Parked> m_parked;                   //!< by fd, guarded by m_parked_mu
  uint32_t m_generation = 0;                                  //!< guarded by m_parked_mu
  Clock::time_point m_timer_at = Clock::time_point::max();    //!< guarded by m_parked_mu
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
