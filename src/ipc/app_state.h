#pragma once
// Process-wide state that commands reach: the open case, the boot flag, the host and the
// threads commands run on.
#include <memory>
#include <mutex>

#include "db/case_db.h"
#include "ipc/runtime.h"
#include "platform/host.h"

namespace qm {

struct BootReady {
  std::mutex mu;
  bool ready = false;  //!< set by app_ready, never set back
};

struct App {
  explicit App(Host& h, unsigned task_threads = 0, unsigned blocking_threads = 64)
      : host(&h), runtime(task_threads, blocking_threads) {}

  std::shared_ptr<CaseDb> case_db = std::make_shared<CaseDb>();
  BootReady boot;
  Host* host;
  Runtime runtime;  // last: its threads stop before the state above goes away
};

}  // namespace qm
