/*
 * Owns and creates pthreads: create starts and names one, and Thread sees that its handle is
 * joined or detached once.
 */
#include "lib/threads.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qm {

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    // Blocks until the thread held so far ends. Without the self-check above, assigning an object
    // to itself would join its own thread.
    join();
    m_handle = std::exchange(other.m_handle, std::nullopt);
  }
  return *this;
}

void Thread::join() {
  if (!m_handle) return;
  (void)pthread_join(*m_handle, nullptr);
  // Emptying the handle keeps the destructor from joining a second time, which is undefined.
  m_handle.reset();
}

void Thread::detach() {
  if (!m_handle) return;
  (void)pthread_detach(*m_handle);
  m_handle.reset();
}

bool Thread::is_current() const { return m_handle && pthread_equal(*m_handle, pthread_self()) != 0; }

namespace thread_detail {

std::expected<pthread_t, std::string> create(std::string_view name, size_t stack_bytes, bool fatal,
                                             void* (*run)(void*), void* arg) {
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  pthread_t handle{};
  if (rc == 0) {
    if (stack_bytes > 0) rc = pthread_attr_setstacksize(&attr, stack_bytes);
    if (rc == 0) rc = pthread_create(&handle, &attr, run, arg);
    pthread_attr_destroy(&attr);
  }
  if (rc != 0) {
    // pthread calls return their error code instead of setting errno, so rc is what gets
    // translated.
    std::string line = "unable to start the " + std::string(name) + " thread: " + std::strerror(rc);
    std::fprintf(stderr, "%s%s\n", fatal ? "fatal: " : "", line.c_str());
    if (fatal) std::abort();
    return std::unexpected(std::move(line));
  }
  // The system keeps 15 bytes of a name; a shortened one only reads worse in a debugger.
  char shown[16] = {};
  // copy adds no terminator; the zeroed last byte supplies it.
  name.copy(shown, sizeof shown - 1);
  (void)pthread_setname_np(handle, shown);
  return handle;
}

}  // namespace thread_detail

}  // namespace qm
