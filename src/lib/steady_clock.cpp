/*
 * Reads std::chrono's steady clock behind the SteadyClock interface, through one shared instance
 * without state.
 */
#include "lib/steady_clock.h"

namespace qm {

namespace {

class SystemSteadyClock final : public SteadyClock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

const SteadyClock& system_steady_clock() {
  static const SystemSteadyClock clock;
  return clock;
}

}  // namespace qm
