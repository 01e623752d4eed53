// The one list of every command the page can call: its shape, its arguments in the order
// they are read, and for jobs the time limit, the failure code and the expiry texts.
// Each area adds the rows of the commands it implements in its own section below.
#include "ipc/command.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "commands/video/ffmpeg.h"
#include "commands/video/frame.h"
#include "commands/video/playback.h"
#include "commands/video/transcode.h"
#include "commands/video/transcode_cache.h"
#include "commands/video/video_meta.h"
#include "diagnostics/watchdog.h"
#include "stream/media_command.h"

namespace qm {

namespace {

using namespace arg;
using enum Shape;

std::vector<CommandSpec> build_table() {
  std::vector<CommandSpec> t;

  // ---- Start-up and diagnostics -------------------------------------------------------
  t.push_back({.name = "app_ready", .shape = Main, .args = {}, .run = cmd_app_ready});

  // ---- File services --------------------------------------------------------------------

  // ---- Case database and case library ---------------------------------------------------

  // ---- Evidence videos ------------------------------------------------------------------

  // ---- Playback, transcoding and the media server ---------------------------------------
  t.push_back({.name = "media_server_base", .shape = Main, .args = {}, .run = cmd_media_server_base});
  t.push_back({.name = "probe_ffmpeg", .shape = Main, .args = {opt(text("override_path"))},
               .run = video::cmd_probe_ffmpeg});
  t.push_back({.name = "probe_playback", .shape = Main,
               .args = {text("video_path"), opt(text("ffmpeg_path")), opt(boolean("webview_hevc"))},
               .run = video::cmd_probe_playback});
  t.push_back({.name = "prepare_video_playback", .shape = Job,
               .args = {text("video_path"), opt(text("ffmpeg_path")), opt(text("cache_dir")), opt(text("resource")),
                        opt(boolean("webview_hevc"))},
               .job = video::job_prepare_video_playback, .limit_secs = 0, .error_mode = JobErrorMode::Own,
               .texts = &job_texts::kTranscode});
  t.push_back({.name = "cancel_transcode", .shape = Main, .args = {}, .run = video::cmd_cancel_transcode});
  t.push_back({.name = "transcode_default_preset", .shape = Main, .args = {},
               .run = video::cmd_transcode_default_preset});
  t.push_back({.name = "find_transcode_cache", .shape = Main, .args = {text("cache_dir"), text("video_path")},
               .run = video::cmd_find_transcode_cache});
  t.push_back({.name = "remove_transcode_caches", .shape = Main, .args = {text("cache_dir"), text("video_path")},
               .run = video::cmd_remove_transcode_caches});
  t.push_back({.name = "video_meta", .shape = Main, .args = {text("path"), opt(text("ffmpeg_path"))},
               .run = video::cmd_video_meta});
  t.push_back({.name = "video_frame", .shape = Main,
               .args = {text("video_path"), number("time_secs"), text("out_path"), opt(text("ffmpeg_path"))},
               .run = video::cmd_video_frame});
  t.push_back({.name = "video_frame_b64", .shape = Main,
               .args = {text("video_path"), number("time_secs"), opt(text("ffmpeg_path"))},
               .run = video::cmd_video_frame_b64});
  t.push_back({.name = "video_frame_path", .shape = Main,
               .args = {text("video_path"), number("time_secs"), opt(text("ffmpeg_path"))},
               .run = video::cmd_video_frame_path});

  // ---- Shots and capture ----------------------------------------------------------------

  // ---- Shot review and image similarity -------------------------------------------------

  // ---- Document drafting and export -----------------------------------------------------

  // ---- DOCX toolbox and tool histories --------------------------------------------------

  return t;
}

// A row that cannot run is a programming error: stop at start rather than at the first call.
void check_table(const std::vector<CommandSpec>& t) {
  std::unordered_set<std::string_view> names;
  for (const auto& s : t) {
    const bool ok = names.insert(s.name).second &&
                    (s.shape == Job ? ((s.job != nullptr) != (s.db_job != nullptr) && s.texts != nullptr)
                                    : s.run != nullptr);
    if (!ok) {
      std::fprintf(stderr, "fatal: bad command table row %.*s\n", static_cast<int>(s.name.size()), s.name.data());
      std::abort();
    }
  }
}

}  // namespace

const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = [] {
    auto t = build_table();
    check_table(t);
    return t;
  }();
  return table;
}

}  // namespace qm
