#pragma once
// The threads commands run on: one command thread for synchronous commands, a task pool
// for asynchronous commands, and a blocking pool for their jobs.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include <asio/any_io_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include "lib/threads.h"

namespace qm {

class Runtime {
 public:
  explicit Runtime(unsigned task_threads = 0, unsigned blocking_threads = 64);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  //! Runs fn on the command thread, after every synchronous command posted before it.
  void post_command(std::function<void()> fn);
  //! Runs fn on the task pool.
  template <class F>
  void post_task(F&& fn) {
    asio::post(m_tasks, std::forward<F>(fn));
  }
  //! Runs fn on the blocking pool. After shutdown_blocking() fn is destroyed unrun, which
  //! a job's completion guard reports as a cancelled job.
  template <class F>
  void post_blocking(F&& fn) {
    std::shared_ptr<asio::thread_pool> pool;
    {
      std::lock_guard lock(m_blocking_mu);
      pool = m_blocking;
    }
    if (!pool) return;  // fn dies here, unrun
    asio::post(*pool, std::forward<F>(fn));
  }
  //! Runs fn on the task pool once `delay` has passed; a pool that stops first drops it unrun.
  template <class F>
  void post_task_after(std::chrono::steady_clock::duration delay, F&& fn) {
    auto timer = std::make_shared<asio::steady_timer>(m_tasks.get_executor(), delay);
    timer->async_wait([timer, fn = std::forward<F>(fn)](const std::error_code&) mutable { fn(); });
  }
  asio::any_io_executor task_executor() { return m_tasks.get_executor(); }
  //! Stops the blocking pool: queued jobs are dropped unrun; running ones finish first.
  void shutdown_blocking();
  //! True on the command thread.
  bool on_main_thread() const { return m_main_thread.is_current(); }

 private:
  asio::io_context m_main;
  asio::executor_work_guard<asio::io_context::executor_type> m_main_guard;
  Thread m_main_thread;
  asio::thread_pool m_tasks;
  std::mutex m_blocking_mu;
  std::shared_ptr<asio::thread_pool> m_blocking;
};

}  // namespace qm
