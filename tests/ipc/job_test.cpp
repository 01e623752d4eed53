// The course of job commands: limits, lost results and the slow-query log.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include "ipc/command.h"
#include "ipc/job.h"
#include "platform/dirs.h"
#include "testkit/testkit.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

std::future<Reply> start(App& app, const CommandSpec& spec, json args = json::object()) {
  auto done = std::make_shared<std::promise<Reply>>();
  auto fut = done->get_future();
  InvokeMessage msg;
  msg.cmd = std::string(spec.name);
  msg.payload = std::move(args);
  msg.responder = Responder([done](Reply r) { done->set_value(std::move(r)); });
  spawn_command(app, spec, std::move(msg));
  return fut;
}

Reply run(App& app, const CommandSpec& spec, json args = json::object()) {
  auto fut = start(app, spec, std::move(args));
  EXPECT_EQ(fut.wait_for(20s), std::future_status::ready);
  return fut.get();
}

bool answered(const std::future<Reply>& reply) { return reply.wait_for(0s) == std::future_status::ready; }

// Starts a job held past its limit on the test's clock and, once it runs (`started`: it has
// read its row, which the test's frame holds), moves the clock to a millisecond short of the
// limit, where nothing answers, then onto it, where the limit answers during the move. Answers
// that answer.
Reply run_past_limit(App& app, test::ManualClock& clock, const CommandSpec& spec, const std::atomic<bool>& started) {
  auto reply = start(app, spec);
  EXPECT_TRUE(test::wait_until([&] { return started.load(); })) << "the job did not start";
  clock.advance(std::chrono::seconds(spec.limit_secs) - 1ms);
  EXPECT_FALSE(answered(reply)) << "answered before its limit";
  clock.advance(1ms);
  EXPECT_TRUE(answered(reply)) << "not answered when its limit passed";
  return reply.get();
}

// Jobs past their limit: they hold at the gate until the test has seen the expiry answer.
std::unique_ptr<test::Gate> g_gate;
std::atomic<bool> g_started{false};
std::atomic<bool> g_finished{false};

CmdResult held_job(CallCtx&, const Args&) {
  g_started = true;
  const bool opened = g_gate->pass();
  g_finished = true;
  return opened ? json::array() : json("the gate stayed shut");
}

// A job that takes over its answer from the limit first, then holds at the gate.
std::atomic<bool> g_claimed{false};
CmdResult claiming_job(CallCtx& ctx, const Args& args) {
  g_claimed = ctx.still_awaited();
  return held_job(ctx, args);
}

class JobLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    g_gate = std::make_unique<test::Gate>();
    g_started = false;
    g_finished = false;
    app.case_db->clock = &clock;
  }
  void TearDown() override {
    g_gate->open();
    EXPECT_TRUE(test::wait_until([] { return g_finished.load(); })) << "the job keeps running after its limit";
  }
  NullHost host;
  App app{host};
  test::ManualClock clock;
};

TEST_F(JobLimit, PastItsLimitAnswersTheExpiryErrorAndRunsOn) {
  CommandSpec spec{.name = "copy_video_into_case", .shape = Shape::Job, .args = {}, .job = held_job,
                   .limit_secs = 300, .error_mode = JobErrorMode::Own, .texts = &job_texts::kCopyVideo};
  const Reply r = run_past_limit(app, clock, spec, g_started);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, json({{"code", "FILE.TIMEOUT"}, {"detail", "复制视频超时"}}));
  EXPECT_FALSE(g_finished);
}

TEST_F(JobLimit, PlainTextCommandsExpireWithText) {
  CommandSpec spec{.name = "case_scan", .shape = Shape::Job, .args = {}, .job = held_job,
                   .limit_secs = 30, .error_mode = JobErrorMode::Text, .texts = &job_texts::kCaseScan};
  EXPECT_EQ(run_past_limit(app, clock, spec, g_started).value, json("扫描案件目录超时（可能是不可用的网络盘等），请重试"));
}

// The program's own clock: the limit is a timer of the system's.
TEST_F(JobLimit, OnTheSystemClockTheLimitIsATimer) {
  app.case_db->clock = &system_steady_clock();
  CommandSpec spec{.name = "case_scan", .shape = Shape::Job, .args = {}, .job = held_job,
                   .limit_secs = 1, .error_mode = JobErrorMode::Text, .texts = &job_texts::kCaseScan};
  EXPECT_EQ(run(app, spec).value, json("扫描案件目录超时（可能是不可用的网络盘等），请重试"));
  EXPECT_FALSE(g_finished);
  EXPECT_TRUE(test::wait_until([] { return g_started.load(); }));  // it read its row while the row lived
}

// The fault a double answer would be: the limit passing after the job claimed its answer, or
// after it answered.
TEST_F(JobLimit, AClaimedAnswerIsTheJobsOwnWhenTheLimitPasses) {
  g_claimed = false;
  CommandSpec spec{.name = "case_delete_project", .shape = Shape::Job, .args = {}, .job = claiming_job,
                   .limit_secs = 30, .error_mode = JobErrorMode::Own, .texts = &job_texts::kDatabaseJob};
  auto reply = start(app, spec);
  ASSERT_TRUE(test::wait_until([] { return g_claimed.load(); })) << "the job did not claim its answer";
  clock.advance(30s);
  EXPECT_FALSE(answered(reply));
  g_gate->open();
  ASSERT_EQ(reply.wait_for(20s), std::future_status::ready);
  const Reply r = reply.get();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, json::array());
  clock.advance(30s);
}

TEST(JobCourse, LostResultAnswersTheTaskFailureCode) {
  NullHost host;
  App app(host);
  app.runtime.shutdown_blocking();  // jobs handed over now are never run
  CommandSpec spec{.name = "hash_video", .shape = Shape::Job, .args = {arg::text("path")},
                   .job = [](CallCtx&, const Args&) -> CmdResult { return json("never"); },
                   .error_mode = JobErrorMode::Own, .texts = &job_texts::kHash};
  const Reply r = run(app, spec, {{"path", "/x"}});
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.value["code"], "VIDEO.TASK_PANIC");
  EXPECT_TRUE(r.value["detail"].get<std::string>().starts_with("哈希任务异常: task "));
  EXPECT_TRUE(r.value["detail"].get<std::string>().ends_with(" was cancelled"));
}

TEST(JobCourse, ErrorTextsTakeTheRowsFailureCode) {
  NullHost host;
  App app(host);
  CommandSpec spec{.name = "video_set_name", .shape = Shape::Job, .args = {arg::text("video_id")},
                   .db_job = [](DbCtx&, const Args&) -> CmdResult { return json(nullptr); }, .limit_secs = 30,
                   .error_mode = JobErrorMode::Code, .error_code = "DB.SAVE_FAILED", .texts = &job_texts::kDatabaseJob};
  // No case is open: the course's own text gets the row's code.
  EXPECT_EQ(run(app, spec, {{"video_id", "v"}}).value,
            json({{"code", "DB.SAVE_FAILED"}, {"detail", "没有打开的数据库，请先打开案件"}}));
  // An argument error answers at once, as plain text, before the course starts.
  EXPECT_EQ(run(app, spec).value,
            json("invalid args `video_id` for command `video_set_name`: command video_set_name missing required key "
                 "video_id"));
  // Texts of "own" rows fall back to DB.SAVE_FAILED.
  spec.error_mode = JobErrorMode::Own;
  EXPECT_EQ(run(app, spec, {{"video_id", "v"}}).value["code"], "DB.SAVE_FAILED");
}

// What the page receives for a job's failure: a coded error as it is, whatever the row; an
// uncoded one by the row's rule. No code is ever read out of a text, even one that looks tagged.
TEST(JobCourse, FailuresKeepTheirCodeAndTextsTakeTheRows) {
  struct Case {
    JobErrorMode mode;
    AppError error;
    json page;
  };
  const AppError coded = app_error_new("TAG.NAME_EMPTY", "标签短名不能为空");
  const json coded_page = {{"code", "TAG.NAME_EMPTY"}, {"detail", "标签短名不能为空"}};
  const Case cases[] = {
      {JobErrorMode::Own, coded, coded_page},
      {JobErrorMode::Code, coded, coded_page},
      {JobErrorMode::Text, coded, coded_page},
      {JobErrorMode::Own, app_error_uncoded("no such table: x"), {{"code", "DB.SAVE_FAILED"}, {"detail", "no such table: x"}}},
      {JobErrorMode::Own, app_error_uncoded("TAG.X|a"), {{"code", "DB.SAVE_FAILED"}, {"detail", "TAG.X|a"}}},
      {JobErrorMode::Code, app_error_uncoded("SHOT.NOT_FOUND|gone"),
       {{"code", "DB.READ_FAILED"}, {"detail", "SHOT.NOT_FOUND|gone"}}},
      {JobErrorMode::Text, app_error_uncoded("near \"|\": syntax error"), json("near \"|\": syntax error")},
      {JobErrorMode::Code, app_error_new("DB.WRITE_FAILED", "SHOT.NOT_FOUND"),
       {{"code", "DB.WRITE_FAILED"}, {"detail", "SHOT.NOT_FOUND"}}},
  };
  for (const auto& c : cases) {
    const CommandSpec spec{.name = "x", .shape = Shape::Job, .error_mode = c.mode, .error_code = "DB.READ_FAILED"};
    EXPECT_EQ(job_error(spec, CmdError(c.error)).to_json(), c.page) << c.page.dump();
  }
}

// "[<13-digit ms>] wait=Wms exec=Ems" / "[<ms>] queue=Qms": the numbers, or none when the
// line has another form.
std::optional<std::vector<int64_t>> slow_line(const std::string& line, const std::vector<std::string>& names) {
  if (line.size() < 16 || line[0] != '[' || line[14] != ']' || line.back() != '\n') return std::nullopt;
  for (int i = 1; i <= 13; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) return std::nullopt;
  }
  std::vector<int64_t> out;
  size_t pos = 15;
  for (const auto& name : names) {
    const std::string head = " " + name + "=";
    if (line.compare(pos, head.size(), head) != 0) return std::nullopt;
    pos += head.size();
    size_t end = pos;
    while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
    if (end == pos || line.compare(end, 2, "ms") != 0) return std::nullopt;
    out.push_back(std::stoll(line.substr(pos, end - pos)));
    pos = end + 2;
  }
  if (pos != line.size() - 1) return std::nullopt;
  return out;
}

// The jobs measure with a clock the test moves: a body "takes" the time it moves the clock by,
// so each line holds exactly the times the test chose.
class SlowLog : public ::testing::Test {
 protected:
  void SetUp() override { g_slow_clock = &clock; }
  void TearDown() override { g_slow_clock = nullptr; }
  std::string log() { return test::read_file_or_empty(*private_temp_dir() + "/nubix-db-slow.log"); }
  //! The case of app on an in-memory database, measured with the test's clock.
  void open_memory_case(App& app) {
    app.case_db->clock = &clock;
    std::lock_guard lock(app.case_db->conn_mu);
    app.case_db->conn = Sqlite::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE).value();
  }

  test::IsolatedHome home;
  test::ManualClock clock;
  static inline test::ManualClock* g_slow_clock = nullptr;  // for the bodies, which capture nothing
};

TEST_F(SlowLog, LogsSlowWaitsAndExecutionsOnly) {
  NullHost host;
  App app(host);
  open_memory_case(app);
  // The body stands for a statement that takes work_ms: the length is what the log records.
  static std::atomic<int> work_ms{0};
  CommandSpec spec{.name = "video_set_name", .shape = Shape::Job, .args = {},
                   .db_job = [](DbCtx&, const Args&) -> CmdResult {
                     g_slow_clock->advance(std::chrono::milliseconds(work_ms.load()));
                     return json(nullptr);
                   },
                   .limit_secs = 30, .error_mode = JobErrorMode::Code, .error_code = "DB.SAVE_FAILED",
                   .texts = &job_texts::kDatabaseJob};
  work_ms = 150;  // at the threshold: not slow
  EXPECT_TRUE(run(app, spec).ok);
  EXPECT_EQ(log(), "");

  work_ms = 200;  // slow body
  EXPECT_TRUE(run(app, spec).ok);
  const std::string exec_line = log();
  const auto slow = slow_line(exec_line, {"wait", "exec"});
  ASSERT_TRUE(slow) << exec_line;
  EXPECT_EQ(*slow, (std::vector<int64_t>{0, 200}));

  // Slow lock wait: another hold keeps the connection while 300 ms pass for the waiting one.
  std::unique_lock holder(app.case_db->conn_mu);
  const int reads = clock.reads();
  auto waiting = std::async(std::launch::async, [&] {
    return hold_open_case(*app.case_db, [](Sqlite&) {});
  });
  ASSERT_TRUE(test::wait_until([&] { return clock.reads() > reads; })) << "the hold took no start time";
  clock.advance(300ms);
  holder.unlock();
  ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(waiting.get().has_value());
  const std::string second = log().substr(exec_line.size());
  const auto waited = slow_line(second, {"wait", "exec"});
  ASSERT_TRUE(waited) << second;
  EXPECT_EQ(*waited, (std::vector<int64_t>{300, 0}));
}

TEST_F(SlowLog, LogsTheQueueTimeOfAJobThatWaitedForAPoolThread) {
  NullHost host;
  App app(host, 2, 1);  // one blocking thread, so the job queues behind the work posted first
  open_memory_case(app);
  test::Gate other_work;
  app.runtime.post_blocking([&other_work] { (void)other_work.pass(); });
  CommandSpec spec{.name = "video_set_name", .shape = Shape::Job, .args = {},
                   .db_job = [](DbCtx&, const Args&) -> CmdResult { return json(nullptr); }, .limit_secs = 30,
                   .error_mode = JobErrorMode::Code, .error_code = "DB.SAVE_FAILED", .texts = &job_texts::kDatabaseJob};
  auto reply = std::async(std::launch::async, [&] { return run(app, spec); });
  ASSERT_TRUE(test::wait_until([&] { return clock.reads() > 0; })) << "the job was not handed over";
  clock.advance(300ms);  // the other work takes 300 ms
  other_work.open();
  EXPECT_TRUE(reply.get().ok);
  const auto queued = slow_line(log(), {"queue"});
  ASSERT_TRUE(queued) << log();
  EXPECT_EQ(*queued, std::vector<int64_t>{300});
}

TEST_F(SlowLog, AJobHoldingTheLockPerStatementLogsEachSlowHold) {
  NullHost host;
  App app(host);
  CaseDb& case_db = *app.case_db;
  case_db.clock = &clock;
  const auto body = [this](int ms) {
    return [this, ms](Sqlite&) -> Result<int> {
      clock.advance(std::chrono::milliseconds(ms));
      return ms;
    };
  };
  // No case open: the hold fails with the frame's text and logs nothing.
  const auto closed = with_open_case(case_db, body(200));
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error(), app_error_uncoded(kNoOpenCaseText));
  EXPECT_EQ(log(), "");
  open_memory_case(app);
  EXPECT_EQ(with_open_case(case_db, body(0)), 0);
  EXPECT_EQ(with_open_case(case_db, body(200)), 200);
  EXPECT_EQ(with_open_case(case_db, body(0)), 0);
  EXPECT_EQ(with_open_case(case_db, body(160)), 160);
  const std::string all = log();
  const size_t first_end = all.find('\n') + 1;
  const auto first = slow_line(all.substr(0, first_end), {"wait", "exec"});
  const auto second = slow_line(all.substr(first_end), {"wait", "exec"});
  ASSERT_TRUE(first && second) << all;
  EXPECT_EQ(*first, (std::vector<int64_t>{0, 200}));
  EXPECT_EQ(*second, (std::vector<int64_t>{0, 160}));
}

TEST(JobCourse, SettleSeesEveryOutcomeBeforeTheAnswer) {
  NullHost host;
  App app(host);
  test::ManualClock clock;
  app.case_db->clock = &clock;
  static std::vector<std::string> settled;
  settled.clear();
  // The job's body waits at the gate until the test has seen the expiry answer.
  static test::Gate* late = nullptr;
  static std::atomic<bool> running{false};
  test::Gate gate;
  late = &gate;
  CommandSpec spec{.name = "video_set_name", .shape = Shape::Job, .args = {},
                   .db_job = [](DbCtx&, const Args&) -> CmdResult {
                     running = true;
                     if (!late->pass()) return fail_text("the gate stayed shut");
                     return json(1);
                   },
                   .limit_secs = 1, .error_mode = JobErrorMode::Code, .error_code = "DB.SAVE_FAILED",
                   .texts = &job_texts::kDatabaseJob,
                   .settle = [](App&, CmdResult& outcome, std::chrono::steady_clock::time_point) {
                     settled.push_back(outcome ? outcome->dump() : outcome.error().to_json().dump());
                     if (outcome) *outcome = json("changed");
                   }};
  // No case: the job's own failure.
  Reply r = run(app, spec);
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(settled.size(), 1u);
  EXPECT_EQ(settled[0], r.value.dump());
  {
    std::lock_guard lock(app.case_db->conn_mu);
    app.case_db->conn = Sqlite::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE).value();
  }
  // Past the limit: the expiry error is settled, the late value never is (the next job waits
  // for the connection until the late one has let it go).
  running = false;
  r = run_past_limit(app, clock, spec, running);
  EXPECT_EQ(r.value["code"], "DB.TIMEOUT");
  ASSERT_EQ(settled.size(), 2u);
  EXPECT_EQ(settled[1], r.value.dump());
  gate.open();
  // In time: the settle step may change the value.
  spec.limit_secs = 30;
  r = run(app, spec);
  EXPECT_EQ(r.value, json("changed"));
  EXPECT_EQ(settled.size(), 3u);
  EXPECT_EQ(settled[2], "1");
}

}  // namespace
}  // namespace qm
