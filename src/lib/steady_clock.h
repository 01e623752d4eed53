#pragma once
// The steady clock that jobs measure their queue, lock-wait and run times with (the slow-query
// log); a test puts a clock of its own in its place and so decides what those times are.
#include <chrono>

namespace qm {

class SteadyClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~SteadyClock() = default;
  virtual time_point now() const = 0;
};

//! The system's steady clock.
const SteadyClock& system_steady_clock();

}  // namespace qm
