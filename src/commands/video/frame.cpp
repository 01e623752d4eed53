#include "commands/video/frame.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "commands/video/ffmpeg.h"
#include "commands/video/ffmpeg_text.h"
#include "ipc/record_write.h"
#include "lib/base64.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/paths.h"
#include "lib/result.h"

namespace qm::video {

namespace {

constexpr int64_t kFrameMaxAgeMs = 3600000;

std::string three_decimals(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

AppError grab_failed(std::string_view stderr_bytes) {
  return app_error_new("VIDEO.FRAME_FAILED", "ffmpeg 抓帧失败: " + last_output_line(stderr_bytes));
}

void prune_old_frames(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  const int64_t cutoff = now_ms() - kFrameMaxAgeMs;
  while (dirent* e = readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st{};
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (st.st_mtim.tv_sec < 0) continue;
    const int64_t ms = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    if (ms < cutoff) unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
}

}  // namespace

std::vector<std::string> frame_grab_args(const std::string& video, double time_secs, const std::string& out) {
  const double before = time_secs - 3 > 0 ? time_secs - 3 : 0;
  const double rest = time_secs < 3 ? time_secs : 3;
  return {"-y", "-ss", three_decimals(before), "-i", video, "-ss", three_decimals(rest),
          "-frames:v", "1", "-compression_level", "3", out};
}

namespace {

// A file that the grab cannot use, worded as ffmpeg words one it cannot open: the system's
// text without the error's number.
AppError unusable_file(const std::string& path, int err) {
  const std::string text = os_error_text(err);
  return app_error_new("VIDEO.FRAME_FAILED", "ffmpeg 抓帧失败: " + path + ": " + text.substr(0, text.rfind(" (os error ")));
}

// Runs one grab with its arguments; out is the file they name.
std::expected<void, AppError> grab_into(const std::string& ffmpeg, const std::string& video,
                                        const std::vector<std::string>& args, const std::string& out) {
  // ffmpeg would wait for ever on a pipe without a writer.
  if (is_special_file(video)) return std::unexpected(unusable_file(video, kNotRegularFile));
  // What lies at the target before, to tell a file ffmpeg wrote from one it left alone.
  const auto before = file_stamp(out);
  auto run = run_child(ffmpeg, args, ffmpeg_run_deadline());
  if (!run) {
    if (run.error() == ENOENT) return std::unexpected(ffmpeg_missing_at(ffmpeg));
    if (run.error() == ETIMEDOUT) return std::unexpected(ffmpeg_timed_out("VIDEO.FRAME_FAILED", video));
    return std::unexpected(app_error_new("VIDEO.FRAME_FAILED", os_error_text(run.error())));
  }
  if (run->exit_code != 0) return std::unexpected(grab_failed(run->err));
  // ffmpeg ends well when the time lies past the end, having written nothing.
  const auto after = file_stamp(out);
  if (!after || after == before || after->size == 0) return std::unexpected(grab_failed(run->err));
  return {};
}

}  // namespace

std::expected<void, AppError> run_frame_grab(const std::string& ffmpeg, const std::string& video, double time_secs,
                                             const std::string& out) {
  return grab_into(ffmpeg, video, frame_grab_args(video, time_secs, out), out);
}

std::expected<void, AppError> write_frame_file(const std::string& ffmpeg, const std::string& video, double time_secs,
                                               const std::string& out) {
  std::string tmp;
  const int fd = create_temp_sibling(out, tmp);
  if (fd < 0) return std::unexpected(unusable_file(out, errno));
  // The temporary name says nothing of the format: ffmpeg is told.
  auto args = frame_grab_args(video, time_secs, tmp);
  args.insert(args.end() - 1, {"-c:v", "png", "-f", "image2"});
  auto grabbed = grab_into(ffmpeg, video, args, tmp);
  const int err = finish_temp(fd, grabbed ? 0 : ECANCELED, tmp, out);
  if (!grabbed) return grabbed;
  if (err != 0) return std::unexpected(unusable_file(out, err));
  return {};
}

std::string temp_frame_name(const std::string& video, int64_t now_ns) {
  return file_stem(video).value_or("frame") + "-" + std::to_string(now_ns < 0 ? 0 : now_ns) + ".png";
}

std::expected<std::string, AppError> extract_frame_to_temp(const std::string& video, double time_secs,
                                                           const std::optional<std::string>& ffmpeg_path) {
  auto ffmpeg = TRY(resolve_ffmpeg(ffmpeg_path));
  const auto tmp = private_temp_dir();
  if (!tmp) {
    return std::unexpected(
        app_error_with_params("DIR.CREATE_FAILED", "系统临时目录不可用", "path", kFramesDirName));
  }
  const std::string dir = join_path(*tmp, kFramesDirName);
  if (auto r = create_dir_all(dir); !r) {
    return std::unexpected(app_error_with_params("DIR.CREATE_FAILED", os_error_text(r.error()), "path", dir));
  }
  prune_old_frames(dir);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
  std::string out = join_path(dir, temp_frame_name(video, ns));
  if (auto r = run_frame_grab(ffmpeg, video, time_secs, out); !r) {
    unlink(out.c_str());
    return std::unexpected(r.error());
  }
  return out;
}

CmdResult cmd_video_frame(CallCtx&, const Args& args) {
  auto ffmpeg = TRY(resolve_ffmpeg(args.opt_text("ffmpeg_path")));
  const std::string& out = args.text("out_path");
  TRY(write_frame_file(ffmpeg, args.text("video_path"), args.number("time_secs"), out));
  return rec::to_json_of(FrameWritten{true, out});
}

CmdResult cmd_video_frame_path(CallCtx&, const Args& args) {
  auto path = TRY(extract_frame_to_temp(args.text("video_path"), args.number("time_secs"), args.opt_text("ffmpeg_path")));
  return json(path);
}

CmdResult cmd_video_frame_b64(CallCtx&, const Args& args) {
  auto path = TRY(extract_frame_to_temp(args.text("video_path"), args.number("time_secs"), args.opt_text("ffmpeg_path")));
  auto bytes = read_file(path);
  if (!bytes) {
    // The file stays for the next prune.
    return fail(app_error_new("VIDEO.FRAME_FAILED", "读取抓帧结果失败: " + os_error_text(bytes.error())));
  }
  unlink(path.c_str());
  return json("data:image/png;base64," + base64_encode(*bytes));
}

}  // namespace qm::video
