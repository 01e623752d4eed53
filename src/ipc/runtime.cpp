/*
 * Starts the command thread and the two pools, and stops them in an order that lets dropped jobs
 * still report.
 */
#include "ipc/runtime.h"

#include <algorithm>
#include <thread>

namespace qm {

namespace {
// hardware_concurrency may return 0 when the count is unknown.
unsigned default_task_threads() { return std::max(2u, std::thread::hardware_concurrency()); }
}  // namespace

Runtime::Runtime(unsigned task_threads, unsigned blocking_threads)
    : m_main_guard(asio::make_work_guard(m_main)),
      m_main_thread(start_thread("command", [this] { m_main.run(); })),
      m_tasks(task_threads ? task_threads : default_task_threads()),
      m_blocking(std::make_shared<asio::thread_pool>(blocking_threads)) {}

Runtime::~Runtime() {
  m_main_guard.reset();
  m_main.stop();
  if (m_main_thread.joinable()) m_main_thread.join();
  // Comes before the task pool stops, because guards of dropped jobs post to strands on that pool.
  shutdown_blocking();
  m_tasks.stop();
  m_tasks.join();
}

void Runtime::post_command(std::function<void()> fn) { asio::post(m_main, std::move(fn)); }

void Runtime::shutdown_blocking() {
  std::shared_ptr<asio::thread_pool> pool;
  {
    // Only the handover is locked; joining under the mutex would block a running job that calls
    // post_blocking.
    std::lock_guard lock(m_blocking_mu);
    pool = std::move(m_blocking);
  }
  if (!pool) return;
  pool->stop();
  pool->join();
  // The last reference goes here: queued handlers are destroyed unrun.
}

}  // namespace qm
