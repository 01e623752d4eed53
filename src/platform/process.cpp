#include "lib/threads.h"
#include "platform/process.h"
#include "lib/result.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

extern char** environ;

namespace qm {

namespace {

constexpr int kChildNiceStep = 10;

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// glibc's pidfd wrappers lack C linkage in C++ (a header fault of its 2.36); the system calls
// themselves are plain.
int open_pidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }
void signal_pidfd(int pidfd, int sig) { syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0); }

int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : kKilledExit; }

// The spawn attributes and file actions live only for one start.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
};

// Starts the child. out_w / err_w become its standard output and error (-1: ours).
[[nodiscard]] std::expected<pid_t, int> spawn_raw(const std::string& program, const std::vector<std::string>& args,
                                    int out_w, int err_w) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  SpawnSetup s;
  int rc = posix_spawn_file_actions_addopen(&s.fa, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0 && out_w >= 0) rc = posix_spawn_file_actions_adddup2(&s.fa, out_w, 1);
  if (rc == 0 && err_w >= 0) rc = posix_spawn_file_actions_adddup2(&s.fa, err_w, 2);
  // Whatever else is open here (sockets, the case database, other children's pipes) stays ours.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&s.fa, 3);
  // The child starts with no blocked signals and default dispositions, whatever our threads do.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&s.attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&s.attr, &all);
  if (rc == 0) rc = posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc != 0) return std::unexpected(rc);

  // Linux keeps the nice value per thread and a child takes its starting thread's, so the
  // start happens on a short-lived thread whose own priority was lowered first: the child
  // never runs a moment at our priority, and ours never changes.
  const bool search_path = program.find('/') == std::string::npos;
  pid_t pid = -1;
  start_thread("child start", [&] {
    errno = 0;
    const int cur = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    if (errno == 0) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), std::min(cur + kChildNiceStep, 19));
    rc = search_path ? posix_spawnp(&pid, program.c_str(), &s.fa, &s.attr, argv.data(), environ)
                     : posix_spawn(&pid, program.c_str(), &s.fa, &s.attr, argv.data(), environ);
  }).join();
  if (rc != 0) return std::unexpected(rc);
  return pid;
}

[[nodiscard]] std::expected<int, int> reap(pid_t pid, int flags, bool& ended) {
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, flags);
    if (r == pid) {
      ended = true;
      return exit_code_of(status);
    }
    if (r == 0) {
      ended = false;
      return 0;
    }
    if (errno != EINTR) return std::unexpected(errno);
  }
}

}  // namespace

namespace {

// Reaps a child that was sent SIGKILL. It normally ends at once; one stuck in the kernel (a
// dead network share) ends only when its I/O returns, and is then reaped on a thread of its
// own so that the caller's deadline holds.
void reap_killed(pid_t pid) {
  constexpr auto kGrace = std::chrono::seconds(2);
  const auto until = std::chrono::steady_clock::now() + kGrace;
  const int pidfd = open_pidfd(pid);
  for (;;) {
    bool ended = false;
    auto code = reap(pid, WNOHANG, ended);
    if (!code || ended) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      start_thread("child reaper", [pid] {
        bool done = false;
        (void)reap(pid, 0, done);
      }).detach();
      break;
    }
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      (void)poll(&p, 1, static_cast<int>(left.count()));
    } else {
      usleep(10000);
    }
  }
  if (pidfd >= 0) ::close(pidfd);
}

}  // namespace

std::expected<ChildRun, int> run_child(const std::string& program, const std::vector<std::string>& args,
                                       std::optional<std::chrono::milliseconds> deadline) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return std::unexpected(errno);
  if (pipe2(err, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(out[0]);
    ::close(out[1]);
    return std::unexpected(e);
  }
  auto pid = spawn_raw(program, args, out[1], err[1]);
  close_fd(out[1]);
  close_fd(err[1]);
  if (!pid) {
    close_fd(out[0]);
    close_fd(err[0]);
    return std::unexpected(pid.error());
  }

  // Both streams are read together: a child that fills one pipe while we wait on the other
  // would otherwise stall for ever.
  ChildRun run;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  char buf[65536];
  int open_count = 2;
  const auto until = std::chrono::steady_clock::now() + deadline.value_or(std::chrono::milliseconds(0));
  while (open_count > 0) {
    int wait_ms = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        for (auto& f : fds) close_fd(f.fd);
        ::kill(*pid, SIGKILL);  // not yet reaped: the pid is still this child's
        reap_killed(*pid);
        return std::unexpected(ETIMEDOUT);
      }
      wait_ms = static_cast<int>(std::min<int64_t>(left.count(), 1000 * 60 * 60));
    }
    const int ready = poll(fds, 2, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (auto& f : fds) close_fd(f.fd);

  bool ended = false;
  auto code = TRY(reap(*pid, 0, ended));
  run.exit_code = code;
  return run;
}

std::expected<Child, int> Child::spawn(const std::string& program, const std::vector<std::string>& args,
                                       bool pipe_stdout) {
  int out[2] = {-1, -1};
  if (pipe_stdout && pipe2(out, O_CLOEXEC) != 0) return std::unexpected(errno);
  auto pid = spawn_raw(program, args, out[1], -1);
  close_fd(out[1]);
  if (!pid) {
    close_fd(out[0]);
    return std::unexpected(pid.error());
  }
  // A pidfd lets a wait end the moment the child does; without one, waits fall back to naps.
  const int pidfd = open_pidfd(*pid);  // close-on-exec by nature
  return Child(*pid, out[0], pidfd);
}

Child::Child(Child&& o) noexcept
    : m_pid(std::exchange(o.m_pid, -1)),
      m_out(std::exchange(o.m_out, -1)),
      m_pidfd(std::exchange(o.m_pidfd, -1)),
      m_exit(o.m_exit) {}

Child::~Child() {
  if (m_pid > 0 && !m_exit) {
    kill();
    (void)wait();
  }
  close_fd(m_out);
  close_fd(m_pidfd);
}

int Child::take_stdout() { return std::exchange(m_out, -1); }

std::expected<std::optional<int>, int> Child::wait_for(int timeout_ms) {
  if (m_exit) return m_exit;
  if (timeout_ms > 0) {
    if (m_pidfd >= 0) {
      pollfd p{m_pidfd, POLLIN, 0};
      if (poll(&p, 1, timeout_ms) < 0 && errno != EINTR) return std::unexpected(errno);
    } else {
      bool ended = false;
      auto code = TRY(reap(m_pid, WNOHANG, ended));
      if (ended) return m_exit = code;
      usleep(static_cast<useconds_t>(timeout_ms) * 1000);
    }
  }
  bool ended = false;
  auto code = TRY(reap(m_pid, WNOHANG, ended));
  if (!ended) return std::optional<int>();
  return m_exit = code;
}

std::expected<int, int> Child::wait() {
  if (m_exit) return *m_exit;
  bool ended = false;
  auto code = TRY(reap(m_pid, 0, ended));
  m_exit = code;
  return code;
}

void Child::kill() {
  if (m_pid <= 0 || m_exit) return;
  // Through the pidfd the signal cannot reach a process that took over a reused pid.
  if (m_pidfd >= 0) {
    signal_pidfd(m_pidfd, SIGKILL);
  } else {
    ::kill(m_pid, SIGKILL);
  }
}

}  // namespace qm
