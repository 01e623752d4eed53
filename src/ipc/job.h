#pragma once
// The course of asynchronous commands: a task checks its arguments, hands its job to the
// blocking pool and answers once: with the job's outcome, on expiry of its limit, or when
// the job's result is lost.
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "ipc/command.h"
#include "lib/result.h"

namespace qm {

inline constexpr const char* kSlowLogName = "nubix-db-slow.log";
inline constexpr int64_t kSlowThresholdMs = 150;

//! The failure a job's command sends: a text (an uncoded failure) takes the row's code
//! (JobErrorMode::Code), DB.SAVE_FAILED (JobErrorMode::Own) or stays a text; an AppError
//! with its code passes as it is.
[[nodiscard]] CmdError job_error(const CommandSpec& spec, CmdError err);

//! Runs a task- or job-shaped command on the task pool and answers through msg's responder.
void spawn_command(App& app, const CommandSpec& spec, InvokeMessage msg);

//! The body of a database job on the open case: queue line, connection lock, the
//! no-open-case text, the body under the lock, wait/exec line. start is taken just before
//! the job was handed over (none: no queue line).
[[nodiscard]] CmdResult run_db_course(App& app, CaseDb& case_db, std::optional<std::chrono::steady_clock::time_point> start,
                        DbJobFn body, const Args& args, bool case_dir_first = false);

//! One hold of the connection lock, for jobs that hold it only around their statements: takes
//! the lock, fails with the no-open-case text when no case is open, else runs body on the
//! connection and writes the wait/exec line of this hold.
[[nodiscard]] Result<void> hold_open_case(CaseDb& case_db, const std::function<void(Sqlite&)>& body);

//! hold_open_case for a body that answers a Result: its answer, or the frame's own failure.
template <class Fn>
auto with_open_case(CaseDb& case_db, Fn&& fn) -> std::invoke_result_t<Fn, Sqlite&> {
  std::optional<std::invoke_result_t<Fn, Sqlite&>> out;
  TRY(hold_open_case(case_db, [&](Sqlite& conn) { out.emplace(fn(conn)); }));
  return std::move(*out);
}

//! Appends the queue line of the slow-query log when the job waited more than the threshold
//! since start (a reading of case_db's clock).
void log_queue_time(const CaseDb& case_db, std::chrono::steady_clock::time_point start);

//! Whole milliseconds of a duration, truncated.
int64_t whole_ms(std::chrono::steady_clock::duration d);

}  // namespace qm
