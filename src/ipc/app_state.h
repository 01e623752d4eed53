#pragma once
// Process-wide state that commands reach: the open case, the boot flag, the host and the
// threads commands run on.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "db/case_db.h"
#include "ipc/runtime.h"
#include "platform/host.h"

namespace qm {

struct BootReady {
  std::mutex mu;
  bool ready = false;  //!< set by app_ready, never set back
};

//! The evidence item and shot the viewer window shows: none until the viewer is first opened,
//! then the last pair asked for (closing the viewer keeps it).
struct ViewerTarget {
  std::mutex mu;
  std::optional<std::pair<std::string, int64_t>> target;
  //! Held by open_viewer_window from closing the old window to building the new one, so that
  //! two calls at once still leave one viewer window.
  std::timed_mutex opening;
};

struct App {
  explicit App(Host& h, unsigned task_threads = 0, unsigned blocking_threads = 64)
      : host(&h), runtime(task_threads, blocking_threads) {}

  std::shared_ptr<CaseDb> case_db = std::make_shared<CaseDb>();
  BootReady boot;
  ViewerTarget viewer;
  Host* host;
  Runtime runtime;  // last: its threads stop before the state above goes away
};

}  // namespace qm
