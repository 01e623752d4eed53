/*
 * Warns the user when the page has not reported ready within a delay. A detached thread sleeps,
 * then tests the boot flag once, and the ready command sets that flag under the same mutex. A
 * report that comes after the test does not withdraw the warning.
 */
#include "diagnostics/watchdog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "diagnostics/diag_log.h"
#include "lib/threads.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace qm {

void boot_watchdog_check(App& app) {
  {
    // Released before the log is written and the message shown, so neither holds up cmd_app_ready.
    std::lock_guard lock(app.boot.mu);
    if (app.boot.ready) return;
  }
  const std::string log = diagnostics_log_path();
  if (auto r = write_diagnostic("BOOT_WEBVIEW_TIMEOUT", std::nullopt); !r) {
    if (auto tmp = private_temp_dir()) {
      const std::string report = "data_dir=" + diagnostics_dir() + "\nlog=" + log + "\nerr=" +
                                 app_error_debug(r.error()) + "\n";
      (void)write_file_atomic(join_path(*tmp, "nubix-boot-error.log"), report);
    }
  }
  app.host->show_message("Stillmaker · 启动诊断",
                         "应用启动异常（窗口白屏）。\n诊断信息已记录到：\n" + log +
                             "\n\n请将诊断文件发给支持人员，帮助定位问题。");
}

void start_boot_watchdog(App& app, int delay_secs) {
  // The detached thread keeps a reference, so app must outlive the delay and the check.
  start_thread("boot watchdog", [&app, delay_secs] {
    std::this_thread::sleep_for(std::chrono::seconds(delay_secs));
    boot_watchdog_check(app);
  }).detach();
}

CmdResult cmd_app_ready(CallCtx& ctx, const Args&) {
  std::lock_guard lock(ctx.app.boot.mu);
  // The first report is noted on stderr, where whoever runs the program sees the page start.
  if (!ctx.app.boot.ready) std::fputs("[boot] page ready\n", stderr);
  ctx.app.boot.ready = true;
  return json(nullptr);
}

}  // namespace qm
