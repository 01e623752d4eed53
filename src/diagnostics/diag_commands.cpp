/*
 * Adapts page commands to the diagnostics functions: each handler reads its arguments, makes the
 * call and answers null or the value as JSON. Errors from storing a report or consent are passed
 * on through fail.
 */
#include "diagnostics/diag_commands.h"

#include <cstdio>

#include "diagnostics/diag_log.h"
#include "ipc/app_state.h"

namespace qm {

CmdResult cmd_diag_report(CallCtx&, const Args& args) {
  if (auto r = write_diagnostic(args.text("code"), args.opt_text("detail")); !r) return fail(r.error());
  return json(nullptr);
}

CmdResult cmd_diag_consent_get(CallCtx&, const Args&) {
  // None covers both a missing and an unusable answer, so the page sees null for either.
  const auto consent = read_diag_consent();
  return consent ? json(*consent) : json(nullptr);
}

CmdResult cmd_diag_consent_set(CallCtx&, const Args& args) {
  if (auto r = write_diag_consent(args.boolean("consented")); !r) return fail(r.error());
  return json(nullptr);
}

CmdResult cmd_log_timing(CallCtx&, const Args& args) {
  char ms[512];  // room for the largest double in fixed notation
  // Rounds to a whole number, so 12.7 prints as 13; the largest double needs 309 digits.
  std::snprintf(ms, sizeof ms, "%.0f", args.number("ms"));
  const std::string line = "[timing] " + args.text("label") + ": " + ms + "ms\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  return json(nullptr);
}

CmdResult cmd_open_devtools(CallCtx& ctx, const Args&) {
  (void)ctx.app.host->open_devtools(ctx.window_label);  // a no-op outside development builds
  return json(nullptr);
}

CmdResult cmd_dev_log(CallCtx&, const Args&) { return json(nullptr); }

}  // namespace qm
