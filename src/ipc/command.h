#pragma once
// The shape of a command-table row and of the handlers it names.
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/args.h"
#include "ipc/invoke.h"

namespace qm {

struct App;
struct CaseDb;
class Sqlite;

//! The outcome of a command or of its job: the value, an AppError, or a text (a plain
//! rejection, or for a job an error text that the command maps).
using CmdResult = std::expected<json, CmdError>;

inline std::unexpected<CmdError> fail(AppError e) { return std::unexpected(CmdError(std::move(e))); }
inline std::unexpected<CmdError> fail_text(std::string t) {
  return std::unexpected(CmdError::text(std::move(t)));
}

//! What a handler gets besides its arguments.
struct CallCtx {
  App& app;
  std::string window_label;
  //! Job rows: when the job was handed to the blocking pool (for the queue line of the
  //! slow-query log).
  std::optional<std::chrono::steady_clock::time_point> enqueued = std::nullopt;
  //! Job rows: called before a step that must not happen once the page was told the job
  //! failed (a deletion). False when the page already has its answer (the limit passed);
  //! true means the limit no longer answers, and the job's own outcome will. Empty outside jobs.
  std::function<bool()> claim_answer = nullptr;

  //! claim_answer for any handler: true where nothing else can answer first.
  bool still_awaited() const { return !claim_answer || claim_answer(); }
};

//! What a database job on the open case gets: the locked connection and the case state.
struct DbCtx {
  App& app;
  Sqlite& conn;
  CaseDb& case_db;
  std::string case_dir = {};  //!< the open case folder, for rows with case_dir_first
};

//! CommandThread: runs in order on the command thread (never the window's main thread);
//! Task: its own asynchronous task; Job: hands a blocking job to the pool under a time limit.
enum class Shape { CommandThread, Task, Job };

//! How a job's error text reaches the page.
enum class JobErrorMode {
  Code,  //!< AppError with the row's error code and the text as detail
  Own,   //!< the job returns its own AppError; a text becomes DB.SAVE_FAILED
  Text,  //!< the text itself as a plain rejection
};

//! Codes and texts on expiry of the limit and when the job's result is lost. An empty code
//! means the failure is a plain text.
struct JobTexts {
  std::string_view expiry_code;
  std::string_view expiry_text;
  std::string_view panic_code;
  std::string_view panic_prefix;
};

using RunFn = CmdResult (*)(CallCtx&, const Args&);
using JobFn = CmdResult (*)(CallCtx&, const Args&);
using DbJobFn = CmdResult (*)(DbCtx&, const Args&);
//! Job rows: runs on the task once the arguments are checked, just before the job is handed over.
using JobPrepareFn = void (*)(CallCtx&, const Args&);
//! Job rows: runs once the command's outcome is known (the job's outcome, the expiry of its
//! limit or the loss of the job), just before the answer, and may change that outcome.
//! handed_over is the moment before the job went to the blocking pool.
using JobSettleFn = void (*)(App&, CmdResult& outcome, std::chrono::steady_clock::time_point handed_over);

//! What a command answers, as the page's facade must declare it: a described record's name
//! (a `rec::Record` name), or a plain type: "null", "string", "number", "boolean".
struct Answer {
  std::string_view type;
  bool list = false;      //!< a list of them
  bool nullable = false;  //!< or null
};

struct CommandSpec {
  std::string_view name;
  Shape shape;
  std::vector<ArgSpec> args;
  Answer answer = {};  //!< empty type: not declared (no page facade method sends it)
  RunFn run = nullptr;       //!< CommandThread and Task shapes
  JobFn job = nullptr;        //!< Job shape with its own course
  DbJobFn db_job = nullptr;   //!< Job shape on the open case, under the connection lock
  int limit_secs = 0;         //!< 0: no limit
  JobErrorMode error_mode = JobErrorMode::Own;
  std::string_view error_code;     //!< for JobErrorMode::Code
  const JobTexts* texts = nullptr; //!< expiry and task-failure texts of a job
  bool start_instant = true;       //!< db jobs: measure and log the queue time
  //! db jobs: read the open case folder before taking the connection lock; no folder fails
  //! with its own text, and the body finds the folder in DbCtx::case_dir.
  bool case_dir_first = false;
  JobPrepareFn prepare = nullptr;  //!< job rows: before the hand-over
  JobSettleFn settle = nullptr;    //!< job rows: before the answer
};

//! Checks a call's arguments against its row before anything of the command runs: the types
//! in order (plain-text rejection), then the paths, which must not hold a NUL byte: refused
//! with the path argument's failure code, else the error code of a JobErrorMode::Code row,
//! else as a plain-text argument rejection.
std::optional<CmdError> check_command_args(const CommandSpec& spec, const InvokeMessage& msg);

// Expiry and task-failure texts shared by groups of job commands.
namespace job_texts {
extern const JobTexts kDatabaseJob;
extern const JobTexts kCaseValidate;
extern const JobTexts kCaseCopySetting;
extern const JobTexts kCaseScan;
extern const JobTexts kListCaseVideos;
extern const JobTexts kCaseFixVideoPaths;
extern const JobTexts kArchive;
extern const JobTexts kCopyVideo;
extern const JobTexts kCopyDir;
extern const JobTexts kListGenerated;
extern const JobTexts kHash;
extern const JobTexts kTranscode;
extern const JobTexts kFfmpegRun;
extern const JobTexts kMergeDocx;
extern const JobTexts kRebuildDocx;
extern const JobTexts kCompressDocx;
extern const JobTexts kExtractDocx;
extern const JobTexts kDiagEnv;
}  // namespace job_texts

//! Every command the page can call, with its shape, arguments and limits.
const std::vector<CommandSpec>& command_table();

}  // namespace qm
