#include "app/setup.h"

#include "db/case_library.h"
#include "diagnostics/watchdog.h"
#include "platform/dirs.h"
#include "platform/paths.h"
#include "stream/media_server.h"

namespace qm {

void setup_app(App& app, bool watch) {
  (void)start_media_server();
  const std::string local = app_local_data_dir();
  if (!local.empty()) register_write_root(to_valid_utf8(local));
  if (const auto tmp = private_temp_dir()) register_write_root(to_valid_utf8(*tmp));
  const std::string home = home_dir();
  if (!home.empty()) register_write_root(to_valid_utf8(home));
  // The page lists the case library first thing; its keys can be under way before it asks.
  (void)warm_case_library_keys();
  if (watch) start_boot_watchdog(app, kBootWatchdogSecs);
}

}  // namespace qm
