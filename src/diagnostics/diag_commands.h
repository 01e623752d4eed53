#pragma once
// The diagnostics and developer commands of the page.
#include "ipc/command.h"

namespace qm {

//! Appends one line to the diagnostics log.
[[nodiscard]] CmdResult cmd_diag_report(CallCtx& ctx, const Args& args);
//! The stored consent: true, false or null.
[[nodiscard]] CmdResult cmd_diag_consent_get(CallCtx& ctx, const Args& args);
//! Stores the user's consent answer.
[[nodiscard]] CmdResult cmd_diag_consent_set(CallCtx& ctx, const Args& args);
//! Prints "[timing] label: Nms" on stderr.
[[nodiscard]] CmdResult cmd_log_timing(CallCtx& ctx, const Args& args);
//! Opens the web inspector in development builds only; always answers null.
[[nodiscard]] CmdResult cmd_open_devtools(CallCtx& ctx, const Args& args);
//! Accepts a page log line and discards it.
[[nodiscard]] CmdResult cmd_dev_log(CallCtx& ctx, const Args& args);

}  // namespace qm
