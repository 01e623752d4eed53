#include "commands/video/ffmpeg.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "commands/video/ffmpeg_text.h"
#include "platform/paths.h"

namespace qm::video {

namespace {

bool exists(const std::string& p) {
  struct stat st{};
  return stat(p.c_str(), &st) == 0;
}

bool is_executable_file(const std::string& p) {
  struct stat st{};
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

std::optional<std::string> on_path(std::string_view path_env) {
  size_t start = 0;
  while (start <= path_env.size()) {
    size_t end = path_env.find(':', start);
    if (end == std::string_view::npos) end = path_env.size();
    const std::string_view dir = path_env.substr(start, end - start);
    // An empty entry would mean the current folder, which is nobody's choice of ffmpeg.
    if (!dir.empty() && dir[0] == '/') {
      std::string cand = join_path(dir, "ffmpeg");
      if (is_executable_file(cand)) return cand;
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> exe_dir() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return std::nullopt;
  return parent_path(to_valid_utf8(std::string_view(buf, static_cast<size_t>(n))));
}

std::optional<std::string> given_path(const std::optional<std::string>& given) {
  if (!given) return std::nullopt;
  const std::string_view t = trim(*given);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace

std::optional<std::string> locate_ffmpeg_sidecar(const std::optional<std::string>& dir) {
  if (!dir || dir->empty()) return std::nullopt;
  for (std::string_view name : {kSidecarName, std::string_view("ffmpeg")}) {
    std::string cand = join_path(*dir, name);
    if (exists(cand)) return cand;
  }
  return std::nullopt;
}

std::optional<std::string> find_ffmpeg(const FfmpegPlaces& places) {
  if (auto g = given_path(places.given)) return g;
  if (auto s = locate_ffmpeg_sidecar(places.exe_dir)) return s;
  return on_path(places.path_env);
}

FfmpegPlaces ffmpeg_places(const std::optional<std::string>& given) {
  const char* path = std::getenv("PATH");
  return FfmpegPlaces{exe_dir(), given, path ? path : ""};
}

std::expected<std::string, AppError> resolve_ffmpeg(const std::optional<std::string>& given) {
  if (auto f = find_ffmpeg(ffmpeg_places(given))) return *f;
  return std::unexpected(app_error_new("VIDEO.FFMPEG_MISSING", std::string(kNoFfmpegText)));
}

std::optional<FfmpegFile> ffmpeg_file(const std::string& ffmpeg) {
  if (ffmpeg.find('/') == std::string::npos) return std::nullopt;
  auto stamp = file_stamp(ffmpeg);
  if (!stamp) return std::nullopt;
  return FfmpegFile{ffmpeg, *stamp};
}

namespace {
constexpr std::chrono::milliseconds kRunDeadline{60000};
std::atomic<int64_t> g_run_deadline_ms{kRunDeadline.count()};
}  // namespace

std::chrono::milliseconds ffmpeg_run_deadline() { return std::chrono::milliseconds(g_run_deadline_ms.load()); }

void set_ffmpeg_run_deadline(std::chrono::milliseconds d) { g_run_deadline_ms.store(d.count()); }

AppError ffmpeg_timed_out(std::string code, const std::string& path) {
  const int64_t secs = std::max<int64_t>(1, (g_run_deadline_ms.load() + 999) / 1000);
  return app_error_with_params(std::move(code), "ffmpeg 运行超时（超过 " + std::to_string(secs) + " 秒），已终止",
                               "path", path);
}

AppError ffmpeg_missing_at(const std::string& ffmpeg) {
  return app_error_new("VIDEO.FFMPEG_MISSING",
                       "未找到 ffmpeg（尝试过: " + ffmpeg + "）。请安装 ffmpeg 或放到程序目录旁。");
}

CmdResult cmd_probe_ffmpeg(CallCtx&, const Args& args) {
  FfmpegPlaces places = ffmpeg_places(args.opt_text("override_path"));
  // Only a setting that names an existing file is shown as the one in use.
  if (auto g = given_path(places.given); !g || !exists(*g)) places.given.reset();
  if (auto f = find_ffmpeg(places)) return json(*f);
  return json(nullptr);
}

}  // namespace qm::video
