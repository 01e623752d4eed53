/*
 * Takes an asynchronous command from its message to a single answer. spawn_command checks the
 * arguments on the task pool, answers a Task-shaped command there, and otherwise passes the
 * message to start_job, which arms the time limit and posts the job to the blocking pool. The
 * finished job, the limit and the guard of a destroyed closure compete for the responder in
 * JobState, whose mutex lets one of them take it. Database jobs go through run_db_course, which
 * runs their body under the case's connection lock.
 */
#include "ipc/job.h"

#include <atomic>
#include <memory>
#include <mutex>

#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "db/case_db.h"
#include "ipc/app_state.h"
#include "platform/fs.h"

namespace qm {

namespace job_texts {
// The values are expiry code, expiry text, task-failure code and task-failure prefix. With an
// empty code the failure goes out as plain text, because expiry and lost results do not pass
// through job_error.
const JobTexts kDatabaseJob{"DB.TIMEOUT", "数据库操作超时（案件库可能损坏或被占用），请重试或重建该案件",
                         "DB.TASK_PANIC", "数据库任务异常: "};
const JobTexts kCaseValidate{"DB.TIMEOUT", "校验案件目录超时", "DB.TASK_PANIC", "导入校验失败: "};
const JobTexts kCaseCopySetting{"DB.TIMEOUT", "读取案件设置超时", "DB.TASK_PANIC", "读取任务异常: "};
const JobTexts kCaseScan{"", "扫描案件目录超时（可能是不可用的网络盘等），请重试", "", "扫描任务异常: "};
const JobTexts kListCaseVideos{"", "读取视频清单超时", "", "读取视频清单异常: "};
const JobTexts kCaseFixVideoPaths{"", "修正视频路径超时", "", "修正视频路径异常: "};
const JobTexts kArchive{"CASE.ARCHIVE_TIMEOUT", "存档超时", "DB.TASK_PANIC", "存档任务异常: "};
const JobTexts kCopyVideo{"FILE.TIMEOUT", "复制视频超时", "FILE.TASK_PANIC", "复制任务异常: "};
const JobTexts kCopyDir{"FILE.TIMEOUT", "复制目录超时", "FILE.TASK_PANIC", "复制任务异常: "};
const JobTexts kListGenerated{"", "", "FILE.TASK_PANIC", "列表生成文件任务异常: "};
const JobTexts kHash{"", "", "VIDEO.TASK_PANIC", "哈希任务异常: "};
const JobTexts kTranscode{"", "", "VIDEO.TASK_PANIC", "转码任务异常: "};
const JobTexts kFfmpegRun{"", "", "VIDEO.TASK_PANIC", "ffmpeg 任务异常: "};
const JobTexts kMergeDocx{"", "", "DOCX.TASK_PANIC", "文档合并任务异常: "};
const JobTexts kRebuildDocx{"", "", "DOCX.TASK_PANIC", "文档重排任务异常: "};
const JobTexts kCompressDocx{"", "", "DOCX.TASK_PANIC", "文档压缩任务异常: "};
const JobTexts kExtractDocx{"", "", "DOCX.TASK_PANIC", "提取图片任务异常: "};
const JobTexts kDiagEnv{"", "", "", "系统信息任务异常: "};
}  // namespace job_texts

// Only an uncoded failure is changed; one that already carries a code is returned as it came,
// whatever the row's mode.
CmdError job_error(const CommandSpec& spec, CmdError err) {
  const std::string* text = err.plain();
  if (!text) return err;
  switch (spec.error_mode) {
    case JobErrorMode::Code: return app_error_new(std::string(spec.error_code), *text);
    case JobErrorMode::Own: return app_error_new("DB.SAVE_FAILED", *text);
    case JobErrorMode::Text: return err;
  }
  return err;
}

// The cast cuts the fraction, so 150.9 ms gives 150 and does not count as above a threshold of
// 150.
int64_t whole_ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

namespace {

std::atomic<uint64_t> g_next_task_id{1};

CmdError failure(std::string_view code, std::string text) {
  if (code.empty()) return CmdError::text(std::move(text));
  return app_error_new(std::string(code), std::move(text));
}


void answer(Responder& responder, CmdResult result) {
  if (result) {
    responder.resolve(std::move(*result));
  } else {
    responder.reject(result.error());
  }
}

// One job command in flight: answered exactly once, by the job, the timer or the guard.
struct JobState {
  // The timer is built from the strand, so strand must stay declared before it; handed_over
  // likewise reads clock.
  JobState(App& a, const CommandSpec& s, asio::any_io_executor ex, Responder r)
      : app(a), spec(s), strand(asio::make_strand(ex)), timer(strand), responder(std::move(r)) {}

  App& app;
  const CommandSpec& spec;
  const SteadyClock& clock = *app.case_db->clock;
  // Taken when the state is built, so time spent queued for the blocking pool counts against the
  // limit.
  std::chrono::steady_clock::time_point handed_over = clock.now();
  asio::strand<asio::any_io_executor> strand;
  asio::steady_timer timer;      // the limit on the system's clock; touched only on the strand
  std::shared_ptr<void> watch;   // the limit on a clock moved by hand
  uint64_t id = g_next_task_id.fetch_add(1);
  std::mutex mu;
  Responder responder;   // guarded by mu; empty once answered
  bool claimed = false;  // guarded by mu; the job answers, the limit no longer does

  // Ignores claimed on purpose: a job that claimed its answer, or its guard, must still be able to
  // send it.
  bool take(Responder& out) {
    std::lock_guard lock(mu);
    if (!responder) return false;
    out = std::move(responder);
    return true;
  }
  // Checks both conditions under one lock, so a claim and an expiry cannot both succeed.
  bool take_on_expiry(Responder& out) {
    std::lock_guard lock(mu);
    if (!responder || claimed) return false;
    out = std::move(responder);
    return true;
  }
  // False means an answer has already been taken, for instance by the limit. After true, expire
  // does nothing and the answer is left to complete or the guard.
  bool claim() {
    std::lock_guard lock(mu);
    if (!responder) return false;
    claimed = true;
    return true;
  }
  //! Answers with the limit's error unless the job has answered or claimed its answer.
  void expire() {
    // The responder is taken under mu but used after the lock is released, so the settle step and
    // the answer callback run without it.
    Responder r;
    if (!take_on_expiry(r)) return;
    const JobTexts& t = *spec.texts;
    settle_and_answer(r, std::unexpected(failure(t.expiry_code, std::string(t.expiry_text))));
  }
  //! Answers with the outcome after the row's settle step.
  void settle_and_answer(Responder& r, CmdResult outcome) {
    // Runs before the answer leaves, on each of the three paths: job outcome, expiry and lost
    // result.
    if (spec.settle) spec.settle(app, outcome, handed_over);
    answer(r, std::move(outcome));
  }
};

// Owned by the job's closure: when the closure dies without having run, the job's result
// is lost and the command answers with its task-failure error.
class CompletionGuard {
 public:
  explicit CompletionGuard(std::shared_ptr<JobState> s) : m_state(std::move(s)) {}
  // Moving empties the source, so the guards left behind as the closure is moved about do nothing
  // when destroyed.
  CompletionGuard(CompletionGuard&& o) noexcept : m_state(std::move(o.m_state)) {}
  CompletionGuard(const CompletionGuard&) = delete;
  ~CompletionGuard() {
    if (!m_state) return;
    Responder r;
    if (!m_state->take(r)) return;
    const JobTexts& t = *m_state->spec.texts;
    // For task 7 with kHash the text is "哈希任务异常: task 7 was cancelled".
    m_state->settle_and_answer(r, std::unexpected(failure(t.panic_code, std::string(t.panic_prefix) + "task " +
                                                                          std::to_string(m_state->id) +
                                                                          " was cancelled")));
    cancel_timer();
  }
  void complete(CmdResult result) {
    // Taking the state out of the guard first keeps its destructor from acting on a job that has
    // finished.
    auto state = std::move(m_state);
    Responder r;
    if (!state->take(r)) return;  // the limit passed first: the result is dropped
    state->settle_and_answer(r, std::move(result));
    // Posted because the timer may be touched only on the strand. The cancel also ends the pending
    // wait, which otherwise keeps the state alive until the deadline.
    asio::post(state->strand, [state] { state->timer.cancel(); });
  }

 private:
  void cancel_timer() {
    auto state = m_state;
    asio::post(state->strand, [state] { state->timer.cancel(); });
  }
  std::shared_ptr<JobState> m_state;
};

// The limit runs on the case's clock from the hand-over: a clock moved by hand is watched,
// the system's is waited for with a timer.
void arm_limit(const std::shared_ptr<JobState>& state, std::chrono::steady_clock::time_point deadline) {
  // The state owns the watch, so the callback holds it weakly; a shared pointer here would form a
  // cycle.
  state->watch = state->clock.watch([weak = std::weak_ptr<JobState>(state), deadline] {
    auto s = weak.lock();
    if (s && s->clock.now() >= deadline) s->expire();
  });
  if (state->watch) return;
  asio::post(state->strand, [state, deadline] {
    state->timer.expires_at(deadline);
    // A wait that had already ended when the cancel came still arrives without an error; expire
    // then finds the responder taken and does nothing.
    state->timer.async_wait([state](const std::error_code& ec) {
      if (!ec) state->expire();  // else cancelled: the job answered
    });
  });
}

void start_job(App& app, const CommandSpec& spec, std::shared_ptr<InvokeMessage> msg) {
  // The responder leaves the message here; the message itself lives on for its payload and window
  // label.
  auto state = std::make_shared<JobState>(app, spec, app.runtime.task_executor(), std::move(msg->responder));
  std::optional<std::chrono::steady_clock::time_point> start;
  std::shared_ptr<CaseDb> case_db;
  const auto enqueued = state->handed_over;
  if (spec.db_job) {
    case_db = app.case_db;
    if (spec.start_instant) start = enqueued;
  }
  // Must come before the job is posted: the timer is then set on the strand ahead of the cancel
  // that a quick job posts there.
  if (spec.limit_secs > 0) arm_limit(state, enqueued + std::chrono::seconds(spec.limit_secs));
  auto claim = [weak = std::weak_ptr<JobState>(state)] {
    auto s = weak.lock();
    return s && s->claim();
  };
  // app and spec are held by reference and must outlive the job, while msg, case_db and the guard
  // are owned by the closure.
  app.runtime.post_blocking([&app, &spec, msg, case_db, start, enqueued, claim,
                             guard = CompletionGuard(state)]() mutable {
    const Args args(msg->payload);
    CmdResult result;
    if (spec.db_job) {
      result = run_db_course(app, *case_db, start, spec.db_job, args, spec.case_dir_first);
    } else {
      CallCtx ctx{app, msg->window_label, enqueued, claim};
      result = spec.job(ctx, args);
    }
    // Gives the job's own failure the row's code before it is answered.
    if (!result) result = std::unexpected(job_error(spec, std::move(result.error())));
    guard.complete(std::move(result));
  });
}

}  // namespace

void log_queue_time(const CaseDb& case_db, std::chrono::steady_clock::time_point start) {
  const int64_t queue = whole_ms(case_db.clock->now() - start);
  if (queue > kSlowThresholdMs) {
    append_temp_log(kSlowLogName, "[" + std::to_string(now_ms()) + "] queue=" + std::to_string(queue) + "ms");
  }
}

// The open-case check is made under the lock, and body runs before it is released. The wait and
// the run are timed apart: 10 ms waiting and 200 ms running writes "wait=10ms exec=200ms", since
// one value above the threshold is enough.
Result<void> hold_open_case(CaseDb& case_db, const std::function<void(Sqlite&)>& body) {
  const SteadyClock& clock = *case_db.clock;
  const auto before_lock = clock.now();
  std::unique_lock lock(case_db.conn_mu);
  const auto locked = clock.now();
  const int64_t wait = whole_ms(locked - before_lock);
  if (!case_db.conn) return fail_uncoded(std::string(kNoOpenCaseText));
  body(*case_db.conn);
  const int64_t exec = whole_ms(clock.now() - locked);
  if (wait > kSlowThresholdMs || exec > kSlowThresholdMs) {
    append_temp_log(kSlowLogName, "[" + std::to_string(now_ms()) + "] wait=" + std::to_string(wait) +
                                      "ms exec=" + std::to_string(exec) + "ms");
  }
  return {};
}

CmdResult run_db_course(App& app, CaseDb& case_db,
                        std::optional<std::chrono::steady_clock::time_point> start, DbJobFn body,
                        const Args& args, bool case_dir_first) {
  if (start) log_queue_time(case_db, *start);
  std::string case_dir;
  if (case_dir_first) {
    // Read before the connection lock is taken; a failure here ends the job without running the
    // body.
    case_dir = TRY(case_db.current_case_dir());
  }
  CmdResult result;
  // TRY covers only the failure of the hold itself; the body's own failure travels in result. The
  // body runs at most once, which lets case_dir be moved into its context.
  TRY(hold_open_case(case_db, [&](Sqlite& conn) {
    DbCtx ctx{app, conn, case_db, std::move(case_dir)};
    result = body(ctx, args);
  }));
  return result;
}

void spawn_command(App& app, const CommandSpec& spec, InvokeMessage msg) {
  // The message is move-only because of its responder, so it is shared between this task and the
  // job's closure.
  auto shared = std::make_shared<InvokeMessage>(std::move(msg));
  app.runtime.post_task([&app, &spec, shared] {
    if (auto err = check_command_args(spec, *shared)) {
      shared->responder.reject(std::move(*err));
      return;
    }
    if (spec.shape == Shape::Task) {
      CallCtx ctx{app, shared->window_label};
      answer(shared->responder, spec.run(ctx, Args(shared->payload)));
      return;
    }
    // Runs before start_job reads the clock, so preparation does not count against the limit.
    if (spec.prepare) {
      CallCtx ctx{app, shared->window_label};
      spec.prepare(ctx, Args(shared->payload));
    }
    start_job(app, spec, shared);
  });
}

}  // namespace qm
