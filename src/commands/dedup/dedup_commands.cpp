/*
 * Connects the similarity commands to the functions that do the work and turns their results or
 * errors into command replies. A folder analysis also reports its progress to the host as events
 * while it runs. Cancelling works through a flag shared with the scans, so it answers at once
 * without waiting for them to stop.
 */
#include "commands/dedup/dedup_commands.h"

#include "commands/dedup/compare.h"
#include "commands/dedup/folder_scan.h"
#include "ipc/app_state.h"

namespace qm::dedup {

const JobTexts kDedupJobTexts{"", "", "DEDUP.TASK_PANIC", "分析任务异常: "};

namespace {

[[nodiscard]] CmdResult answer(std::expected<json, AppError> r) {
  if (!r) return fail(std::move(r.error()));
  return std::move(*r);
}

}  // namespace

CmdResult job_analyze_dir(CallCtx& ctx, const Args& args) {
  Host& host = *ctx.app.host;
  // The callback holds a reference to the host, which must outlive the scan.
  return answer(analyze_dir(args.text("dir"), [&host](uint32_t done, uint32_t total, const std::string& current) {
    host.emit("dedup-analyze-progress", json{{"done", done}, {"total", total}, {"current", current}});
  }));
}

CmdResult job_compare_images(CallCtx&, const Args& args) { return answer(compare_images(args.text("a"), args.text("b"))); }

CmdResult job_dedup_check_new(CallCtx&, const Args& args) {
  return answer(dedup_check_new(args.text("dir"), args.text("new_path")));
}

CmdResult cmd_cancel_analyze(CallCtx&, const Args&) {
  cancel_scans();
  return json(nullptr);
}

}  // namespace qm::dedup
