#pragma once
// Child processes: started from an argument vector (never through a shell), one step below
// the caller's priority (nice +10), with standard input from /dev/null and no descriptor of
// ours inherited besides the standard streams it is given.
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace qm {

//! Exit code of a child that ended normally; kKilledExit when a signal ended it.
inline constexpr int kKilledExit = -1;

//! What a child that ran to its end left behind.
struct ChildRun {
  int exit_code = 0;
  std::string out;  //!< everything it wrote to standard output
  std::string err;  //!< everything it wrote to standard error
};

//! Runs program with args, captures both output streams whole and waits until it has ended.
//! A program name without "/" is looked up on PATH. Returns the errno of a start failure
//! (ENOENT when the program file does not exist). With a deadline, a child that has not ended
//! and closed its output by then is killed and the run fails with ETIMEDOUT.
[[nodiscard]] std::expected<ChildRun, int> run_child(const std::string& program,
                                                     const std::vector<std::string>& args,
                                                     std::optional<std::chrono::milliseconds> deadline = std::nullopt);

//! A running child whose standard output may be piped to us; standard error stays ours.
//! The destructor kills and reaps a child that is still running.
class Child {
 public:
  //! Starts program with args; returns the errno of a start failure.
  [[nodiscard]] static std::expected<Child, int> spawn(const std::string& program,
                                                       const std::vector<std::string>& args,
                                                       bool pipe_stdout);
  Child(Child&& o) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  ~Child();

  //! The read end of the child's standard output (-1 when not piped); the caller owns it
  //! after this call and must close it.
  int take_stdout();
  //! Waits up to timeout_ms (0: just looks) for the child to end; its exit code once it has
  //! ended, none while it runs. Returns the errno when waiting fails.
  [[nodiscard]] std::expected<std::optional<int>, int> wait_for(int timeout_ms);
  //! Waits until the child has ended; its exit code, or the errno when waiting fails.
  [[nodiscard]] std::expected<int, int> wait();
  //! Ends the child at once (SIGKILL); a child that already ended is not an error.
  void kill();
  pid_t pid() const { return m_pid; }

 private:
  Child(pid_t pid, int out_fd, int pidfd) : m_pid(pid), m_out(out_fd), m_pidfd(pidfd) {}
  pid_t m_pid = -1;
  int m_out = -1;
  int m_pidfd = -1;
  std::optional<int> m_exit;
};

}  // namespace qm
