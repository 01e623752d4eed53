#include "stream/media_server.h"

#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "lib/threads.h"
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
  start_thread("media server", std::forward<F>(body)).detach();
}

// Connections are accepted by the threads that serve them: a thread waits in accept, takes a
// connection and, when its request head is there (at once, or after a moment, as it is for
// nearly every client), serves it to the end and goes back to accept, so no connection is
// handed from one thread to another and no thread is started per request. A connection whose
// head does not come is parked instead: one watcher thread holds every parked connection in an
// epoll set, with a timer that closes those whose head's time has run out. So a client that
// connects and sends nothing (or dribbles its head) holds a descriptor and a few bytes, never a
// thread. A parked head that becomes whole is served by a thread that the watcher starts for it
// or, while `max` requests are being served, by the next thread that finishes one.
//
// A thread that takes a connection while no other waits in accept starts one more, up to `max`
// threads: with `max` requests being served nobody accepts, and further clients queue in the
// listener's backlog. A thread that has waited kIdleFor in accept (the listener's receive time
// limit) ends while another still waits; no more than `max_idle` wait. So there are at most
// `max` + `max_idle` connection threads, and the watcher.
class Acceptors {
 public:
  Acceptors(int listen_fd, std::string token, const MediaServerLimits& limits)
      : m_listen(listen_fd), m_token(std::move(token)), m_limits(limits),
        m_max(std::max<size_t>(limits.max_threads, 1)),
        m_max_idle(std::max<size_t>(limits.max_idle, 1)) {
    timeval idle{static_cast<time_t>(kIdleFor.count()), 0};
    (void)setsockopt(m_listen, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    m_timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_epoll < 0 || m_timer < 0 || !watch(EPOLL_CTL_ADD, m_timer, kTimerKey)) {
      fatal("media server: " + os_error_text(errno));
    }
  }

  void start() {
    start_detached([this] { watch_parked(); });
    {
      std::lock_guard lock(m_mu);
      ++m_threads;
      ++m_waiting;
    }
    start_detached([this] { run(std::nullopt); });
  }

 private:
  using Clock = PendingHead::Clock;
  static constexpr std::chrono::seconds kIdleFor{30};
  // How long a thread that took a connection waits for its head before parking it, and below
  // how many connections parked or so waited for it waits at all.
  static constexpr int kFirstBytesMs = 50;
  static constexpr size_t kWaitBelow = 64;
  // Late heads are closed in batches at most this often rather than one wake-up each.
  static constexpr std::chrono::milliseconds kSweepGap{50};
  static constexpr uint64_t kTimerKey = ~uint64_t{0};

  // A parked connection; its key in the epoll set carries the fd and a generation, so that an
  // event for a connection already gone never reaches a later one with the same fd.
  struct Parked {
    PendingHead head;
    uint32_t generation;
  };

  // Registrations are one-shot: an event is taken once, and the registration is armed again
  // only when its connection is parked again.
  bool watch(int op, int fd, uint64_t key) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.u64 = key;
    return epoll_ctl(m_epoll, op, fd, &ev) == 0;
  }

  // A connection thread; `first` is a parked head that became whole, to serve before accepting.
  void run(std::optional<PendingHead> first) {
    // An aborted range read makes the next send fail with EPIPE; sendfile has no flag to stop
    // the signal, so it is blocked in every connection thread.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (first && !serve(std::move(first))) return;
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
          // Out of descriptors or memory: the oldest parked connection makes room, else wait a
          // moment instead of spinning on the same error.
          if (!evict_oldest()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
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
      if (another) start_detached([this] { run(std::nullopt); });
      if (!serve(first_head(fd))) return;
    }
  }

  // Serves a head, if any, then the heads the watcher queued meanwhile. False when the thread
  // is to end, else it waits in accept again.
  bool serve(std::optional<PendingHead> head) {
    for (;;) {
      if (head) serve_media_request(std::move(*head), m_token, m_limits);
      std::lock_guard lock(m_mu);
      if (!m_ready.empty()) {
        head.emplace(std::move(m_ready.front()));
        m_ready.pop_front();
        continue;
      }
      if (m_waiting >= m_max_idle) {
        --m_threads;
        return false;
      }
      ++m_waiting;
      return true;
    }
  }

  // Reads what the client of a connection just taken has sent: the head when it is whole, else
  // none (the connection is parked or ended).
  std::optional<PendingHead> first_head(int fd) {
    // A client sends its head right after its connect, mostly a few microseconds after the
    // connection is taken here; waiting that moment costs far less than parking it and waking
    // another thread for it. Not while many connections are parked or being waited for: then
    // idle connections are coming in, and each is parked at once, so that accepting keeps up.
    const size_t undecided = m_first_waits.fetch_add(1, std::memory_order_relaxed);
    const bool wait = undecided + m_parked_count.load(std::memory_order_relaxed) < kWaitBelow;
    PendingHead head(fd, m_limits, Clock::now());
    const HeadProgress progress = read_head_now(head, m_limits, wait ? kFirstBytesMs : 0);
    m_first_waits.fetch_sub(1, std::memory_order_relaxed);
    return settle(std::move(head), progress, false);
  }

  // The watcher: reads on for parked connections whose client sent more, and closes the late.
  void watch_parked() {
    epoll_event events[64];
    for (;;) {
      const int n = epoll_wait(m_epoll, events, 64, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        fatal("media server: " + os_error_text(errno));
      }
      for (int i = 0; i < n; ++i) {
        if (events[i].data.u64 == kTimerKey) {
          sweep();
        } else if (auto head = resume(events[i].data.u64)) {
          hand_over(std::move(*head));
        }
      }
    }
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
      m_parked_count.store(m_parked.size(), std::memory_order_relaxed);
    }
    const HeadProgress progress = read_head_now(*head, m_limits);
    return settle(std::move(*head), progress, true);
  }

  // A parked head that became whole goes to a thread started for it, or, with `max` requests
  // being served, waits for the next thread that finishes one.
  void hand_over(PendingHead head) {
    std::lock_guard lock(m_mu);
    if (m_threads - m_waiting >= m_max) {
      m_ready.push_back(std::move(head));
      return;
    }
    ++m_threads;
    start_detached([this, h = std::move(head)]() mutable { run(std::move(h)); });
  }

  // A head that is whole comes back to be served; one that is not is parked (registered: it is
  // in the set already).
  std::optional<PendingHead> settle(PendingHead head, HeadProgress progress, bool registered) {
    switch (progress) {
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
    if (!watch(registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, head.fd,
               uint64_t{m_generation} << 32 | static_cast<uint32_t>(head.fd))) {
      close(head.fd);  // the set cannot take it (out of memory or watches): it cannot wait
      return std::nullopt;
    }
    const auto deadline = head.deadline;
    const int fd = head.fd;
    m_parked.insert_or_assign(fd, Parked{std::move(head), m_generation});
    m_parked_count.store(m_parked.size(), std::memory_order_relaxed);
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
      m_parked_count.store(m_parked.size(), std::memory_order_relaxed);
      m_timer_at = Clock::time_point::max();
      if (next != Clock::time_point::max()) arm_timer_locked(next);
      (void)watch(EPOLL_CTL_MOD, m_timer, kTimerKey);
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
    m_parked_count.store(m_parked.size(), std::memory_order_relaxed);
    return true;
  }

  const int m_listen;
  const std::string m_token;
  const MediaServerLimits m_limits;
  const size_t m_max;
  const size_t m_max_idle;
  int m_epoll = -1;
  int m_timer = -1;
  std::mutex m_mu;
  size_t m_threads = 0;                //!< connection threads started and not ended, guarded by m_mu
  size_t m_waiting = 0;                //!< of them, those in (or on their way to) accept, guarded by m_mu
  std::deque<PendingHead> m_ready;     //!< whole parked heads no thread was free for, guarded by m_mu
  std::mutex m_parked_mu;
  std::unordered_map<int, Parked> m_parked;                 //!< by fd, guarded by m_parked_mu
  uint32_t m_generation = 0;                                //!< guarded by m_parked_mu
  Clock::time_point m_timer_at = Clock::time_point::max();  //!< guarded by m_parked_mu
  std::atomic<size_t> m_parked_count{0};                    //!< m_parked.size(), read without the lock
  std::atomic<size_t> m_first_waits{0};                     //!< connections in first_head
};

}  // namespace

std::expected<MediaServerIdentity, int> launch_media_server(const MediaServerLimits& limits) {
  int port = 0;
  const int fd = listen_loopback(0, port);
  if (fd < 0) return std::unexpected(errno);
  MediaServerIdentity id{"http://127.0.0.1:" + std::to_string(port), random_hex(16)};
  // Threads wait for connections until the process ends, so the pool is never destroyed.
  (new Acceptors(fd, id.token, limits))->start();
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
