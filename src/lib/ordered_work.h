#pragma once
// Work over many items on all cores whose results are still taken in item order: workers claim
// items one at a time, and the calling thread takes each result as soon as it and every result
// before it are ready (progress reports and results keep the items' order).
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "lib/threads.h"

namespace qm {

enum class OrderedOutcome {
  Finished,   //!< every result was taken
  Stopped,    //!< take() asked to stop
  Cancelled,  //!< the cancel flag was seen before the next result was taken
};

//! The worker count for work on all cores: those the process may run on (an affinity such as
//! `taskset` narrows the machine's).
inline unsigned all_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

//! Runs work(i) for i in [0, n) on up to `threads` threads of its own and calls take(i, result)
//! on the calling thread for i = 0, 1, ... in order. take() returning false stops the run; so
//! does the cancel flag, which is read before each result is taken and while waiting for one
//! (within 50 ms). Once stopped, no further item is started; the call returns after the items
//! already started have finished. work must not throw. With ahead > 0, no item is started
//! while `ahead` items before it are still untaken, which bounds the results held at once.
template <class Work, class Take>
OrderedOutcome run_in_order(size_t n, unsigned threads, Work&& work, Take&& take,
                            const std::atomic<bool>* cancel = nullptr, size_t ahead = 0) {
  using R = decltype(work(size_t{0}));
  std::vector<std::optional<R>> slots(n);
  std::mutex mu;
  std::condition_variable cv;
  std::atomic<size_t> next{0};
  std::atomic<bool> halt{false};
  size_t taken = 0;  // under mu
  const auto cancelled = [cancel] { return cancel && cancel->load(); };

  const auto worker = [&] {
    for (;;) {
      if (halt.load() || cancelled()) return;
      const size_t i = next.fetch_add(1);
      if (i >= n) return;
      if (ahead > 0) {
        // The item next to be taken always passes, so the run cannot stall.
        std::unique_lock lock(mu);
        while (i >= taken + ahead && !halt.load() && !cancelled()) cv.wait_for(lock, std::chrono::milliseconds(50));
        if (halt.load() || cancelled()) return;
      }
      R r = work(i);
      {
        std::lock_guard lock(mu);
        slots[i].emplace(std::move(r));
      }
      cv.notify_all();
    }
  };
  OrderedOutcome outcome = OrderedOutcome::Finished;
  {
    std::vector<Thread> pool;
    const size_t count = std::min<size_t>(std::max(1u, threads), n);
    for (size_t t = 0; t < count; ++t) pool.push_back(start_thread("ordered work", worker));
    for (size_t k = 0; k < n; ++k) {
      std::unique_lock lock(mu);
      while (!slots[k] && !cancelled()) cv.wait_for(lock, std::chrono::milliseconds(50));
      if (cancelled()) {
        outcome = OrderedOutcome::Cancelled;
        break;
      }
      R r = std::move(*slots[k]);
      slots[k].reset();
      taken = k + 1;
      lock.unlock();
      if (ahead > 0) cv.notify_all();
      if (!take(k, r)) {
        outcome = OrderedOutcome::Stopped;
        break;
      }
    }
    halt = true;
    cv.notify_all();
  }  // the workers finish the items they started and are joined here
  return outcome;
}

}  // namespace qm
