#pragma once
// The course of asynchronous commands: a task checks its arguments, hands its job to the
// blocking pool and answers once: with the job's outcome, on expiry of its limit, or when
// the job's result is lost.
#include <chrono>
#include <string_view>

#include "ipc/command.h"

namespace qm {

inline constexpr const char* kSlowLogName = "nubix-db-slow.log";
inline constexpr int64_t kSlowThresholdMs = 150;

//! Runs a task- or job-shaped command on the task pool and answers through msg's responder.
void spawn_command(App& app, const CommandSpec& spec, InvokeMessage msg);

//! The body of a database job on the open case: queue line, connection lock, the
//! no-open-case text, the body under the lock, wait/exec line. start is taken just before
//! the job was handed over (none: no queue line).
JobResult run_db_course(App& app, CaseDb& case_db, std::optional<std::chrono::steady_clock::time_point> start,
                        DbJobFn body, const Args& args, bool case_dir_first = false);

//! Appends the queue line of the slow-query log when the job waited more than the threshold
//! since start.
void log_queue_time(std::chrono::steady_clock::time_point start);

//! Whole milliseconds of a duration, truncated.
int64_t whole_ms(std::chrono::steady_clock::duration d);

}  // namespace qm
