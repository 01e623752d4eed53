#pragma once
// The open case: one connection and one case folder, each behind its own lock.
// A job that needs both takes `conn` first and `open_case_dir` second. Opening and closing
// also hold `life_mu` (taken before the others) for their whole course, so that a close never
// falls between an open's connection and its folder.
#include <expected>
#include <mutex>
#include <optional>
#include <string>

#include "db/sqlite.h"
#include "lib/steady_clock.h"

namespace qm {

inline constexpr const char* kNoOpenCaseText = "没有打开的数据库，请先打开案件";
inline constexpr const char* kNoCaseDirText = "案件目录未记录，请先打开案件";

struct CaseDb {
  std::mutex life_mu;
  std::mutex conn_mu;
  std::optional<Sqlite> conn;  //!< guarded by conn_mu
  std::mutex dir_mu;
  std::optional<std::string> open_case_dir;  //!< guarded by dir_mu; as the page passed it
  //! What jobs on the case measure their queue, wait and run times with (tests set their own
  //! before the first job).
  const SteadyClock* clock = &system_steady_clock();

  //! The open case folder as the page passed it, or the no-folder-recorded text.
  [[nodiscard]] Result<std::string> current_case_dir() {
    std::lock_guard lock(dir_mu);
    if (!open_case_dir) return fail_uncoded(std::string(kNoCaseDirText));
    return *open_case_dir;
  }
};

}  // namespace qm
