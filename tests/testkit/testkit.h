#pragma once
// Helpers shared by the backend tests.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ipc/invoke.h"
#include "ipc/app_state.h"
#include "lib/steady_clock.h"

namespace qm::test {

//! A fresh folder under the system temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return m_path; }
  std::string file(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

//! Sets an environment variable for the lifetime of the guard.
class EnvGuard {
 public:
  EnvGuard(const char* name, const std::string& value);
  ~EnvGuard();

 private:
  std::string m_name;
  std::optional<std::string> m_old;
};

//! Points HOME, XDG_* and TMPDIR into a temporary folder so tests never touch the real ones.
class IsolatedHome {
 public:
  IsolatedHome();
  const std::string& root() const { return m_dir.path(); }

 private:
  TempDir m_dir;
  EnvGuard m_home, m_data, m_cache, m_config, m_tmp, m_runtime;
};

//! Hands a call to the real dispatcher (its responder is set here) and gives its answer to come,
//! for a test that calls others while it waits; an unknown command answers at once.
std::future<Reply> send(App& app, InvokeMessage msg);
std::future<Reply> send(App& app, const std::string& cmd, json args = json::object());
//! Calls a command through the real dispatcher and waits for its one answer.
Reply call(App& app, const std::string& cmd, json args = json::object(), const std::string& label = "main",
           std::chrono::seconds timeout = std::chrono::seconds(60));

//! Asks `done` again and again until it answers true or `timeout` has passed; returns its
//! last answer. Tests wait for what they need with it, never for a fixed time.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20));

//! A door that threads wait at until the test opens it (test jobs that must not end before the
//! test has seen their first effects).
class Gate {
 public:
  //! Opens the door; opening it again changes nothing.
  void open() {
    std::call_once(m_once, [this] { m_opened.set_value(); });
  }
  //! False when the gate stayed shut for `timeout`.
  bool pass(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    return m_passed.wait_for(timeout) == std::future_status::ready;
  }

 private:
  std::once_flag m_once;
  std::promise<void> m_opened;
  std::shared_future<void> m_passed = m_opened.get_future().share();
};

//! A steady clock that moves only when the test moves it: jobs on a case whose clock it is
//! measure the times the test chose, and their limits pass during the move that reaches them
//! (a watch is called on the mover's thread before advance returns). Counts its readings and
//! the watches made, so that a test can wait until a job has taken a time (the first reading
//! of a job is its hand-over to the pool) or armed its limit.
class ManualClock : public SteadyClock {
 public:
  time_point now() const override {
    m_reads.fetch_add(1);
    return time_point(std::chrono::nanoseconds(m_offset_ns.load()));
  }
  std::shared_ptr<void> watch(std::function<void()> moved) const override {
    auto w = std::make_shared<std::function<void()>>(std::move(moved));
    std::lock_guard lock(m_mu);
    m_watches.push_back(w);
    ++m_watches_made;
    return w;
  }
  void advance(std::chrono::milliseconds by) {
    m_offset_ns.fetch_add(std::chrono::nanoseconds(by).count());
    std::vector<std::shared_ptr<std::function<void()>>> live;
    {
      std::lock_guard lock(m_mu);
      std::erase_if(m_watches, [](const auto& w) { return w.expired(); });
      for (const auto& w : m_watches) {
        if (auto f = w.lock()) live.push_back(std::move(f));
      }
    }
    // Called without the lock: a watch may end (its job let go) while the others run.
    for (const auto& f : live) (*f)();
  }
  int reads() const { return m_reads.load(); }
  int watches_made() const {
    std::lock_guard lock(m_mu);
    return m_watches_made;
  }

 private:
  std::atomic<int64_t> m_offset_ns{std::chrono::nanoseconds(std::chrono::hours(1)).count()};
  mutable std::atomic<int> m_reads{0};
  mutable std::mutex m_mu;
  mutable std::vector<std::weak_ptr<std::function<void()>>> m_watches;  // guarded by m_mu
  mutable int m_watches_made = 0;                                       // guarded by m_mu
};

//! Writes bytes to a file (test fixtures).
void write_file(const std::string& path, const std::string& bytes);
std::string read_file_or_empty(const std::string& path);
//! The names in a folder but "." and "..", in the order the system lists them; a folder that
//! cannot be listed fails the test and gives none.
std::vector<std::string> listing(const std::string& dir);

//! Makes every write past `bytes` in a file fail with EFBIG (as on a full disk) while it
//! lives; SIGXFSZ is ignored so the process is not stopped.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  uint64_t m_old_cur;
};

//! Expects a rejection with an AppError of this code and params (null: none).
void expect_app_error(const Reply& r, const std::string& code, const json& params);

}  // namespace qm::test
