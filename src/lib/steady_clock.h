#pragma once
// The steady clock that jobs measure their queue, lock-wait and run times with (the slow-query
// log) and hold their time limits to; a test puts a clock of its own in its place and so
// decides what those times are and when a limit passes.
#include <chrono>
#include <functional>
#include <memory>

namespace qm {

class SteadyClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~SteadyClock() = default;
  virtual time_point now() const = 0;
  //! For a clock that is moved by hand (a test's): calls `moved` on the mover's thread after
  //! each move for as long as the answered watch lives. None for a clock that runs by itself:
  //! its readings are the system's steady clock's, so a deadline on it is waited for with the
  //! system's timers.
  virtual std::shared_ptr<void> watch(std::function<void()> moved) const {
    (void)moved;
    return nullptr;
  }
};

//! The system's steady clock.
const SteadyClock& system_steady_clock();

}  // namespace qm
