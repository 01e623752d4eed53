#pragma once
// Notices a page that never finished starting.
#include "ipc/app_state.h"
#include "ipc/command.h"

namespace qm {

inline constexpr int kBootWatchdogSecs = 15;

//! Starts the watchdog thread (detached): after delay_secs it checks the boot flag once and,
//! when the page never called app_ready, logs BOOT_WEBVIEW_TIMEOUT and shows a message box.
void start_boot_watchdog(App& app, int delay_secs);
//! The check itself, run after the delay.
void boot_watchdog_check(App& app);
//! Command app_ready: sets the boot flag.
[[nodiscard]] CmdResult cmd_app_ready(CallCtx& ctx, const Args& args);

}  // namespace qm
