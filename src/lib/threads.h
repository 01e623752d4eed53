#pragma once
// Starting a thread. Every thread of the program starts here, by name, and its caller says
// what a failure to start it means: the program cannot go on (start_thread), or it goes on
// without that thread (try_start_thread). Pools of Asio start their own threads.
#include <pthread.h>

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace qm {

//! A started thread. Joined when it goes out of scope (or is assigned over) unless it was
//! joined or detached before, as std::jthread is.
class Thread {
 public:
  Thread() = default;
  explicit Thread(pthread_t handle) : m_handle(handle) {}
  Thread(Thread&& other) noexcept : m_handle(std::exchange(other.m_handle, std::nullopt)) {}
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread() { join(); }

  bool joinable() const { return m_handle.has_value(); }
  //! Waits for the thread to end; nothing when it is not joinable.
  void join();
  //! Lets the thread run on by itself; nothing when it is not joinable.
  void detach();
  //! True when called on this thread.
  bool is_current() const;

 private:
  std::optional<pthread_t> m_handle;
};

namespace thread_detail {

template <class Body>
void* run_body(void* owned) noexcept {
  const std::unique_ptr<Body> body(static_cast<Body*>(owned));
  (*body)();
  return nullptr;
}

//! Creates the thread (stack_bytes 0: the system's size) and gives it name; the failure line
//! when none could be created, which ends the program when fatal.
std::expected<pthread_t, std::string> create(std::string_view name, size_t stack_bytes, bool fatal,
                                             void* (*run)(void*), void* arg);

template <class F>
std::expected<Thread, std::string> start(std::string_view name, size_t stack_bytes, bool fatal, F&& body) {
  using Body = std::decay_t<F>;
  auto owned = std::make_unique<Body>(std::forward<F>(body));
  auto handle = create(name, stack_bytes, fatal, &run_body<Body>, owned.get());
  if (!handle) return std::unexpected(std::move(handle.error()));
  owned.release();  // the thread owns it now
  return Thread(*handle);
}

}  // namespace thread_detail

//! Starts body() on a new thread named name (a few words: "boot watchdog"; the system shows
//! its first 15 bytes), with a stack of stack_bytes (0: the system's size). For threads the
//! program cannot do without: when none can be started, "fatal: unable to start the <name>
//! thread: <reason>" goes to stderr and the process aborts.
template <class F>
Thread start_thread(std::string_view name, F&& body, size_t stack_bytes = 0) {
  return std::move(*thread_detail::start(name, stack_bytes, true, std::forward<F>(body)));
}

//! start_thread for threads the caller can do without: when none can be started, "unable to
//! start the <name> thread: <reason>" goes to stderr and is the answer; body is dropped unrun.
template <class F>
[[nodiscard]] std::expected<Thread, std::string> try_start_thread(std::string_view name, F&& body,
                                                                  size_t stack_bytes = 0) {
  return thread_detail::start(name, stack_bytes, false, std::forward<F>(body));
}

}  // namespace qm
