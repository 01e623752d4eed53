#pragma once
// Which ffmpeg runs, and how a failed start of it reads to the page.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app_error.h"
#include "ipc/command.h"
#include "platform/fs.h"

namespace qm::video {

//! File name of the ffmpeg that ships beside the program.
inline constexpr std::string_view kSidecarName = "ffmpeg-x86_64-unknown-linux-gnu";
inline constexpr std::string_view kNoFfmpegText =
    "未找到内置 ffmpeg（bin/ffmpeg 侧车缺失）。请重新安装，或把 ffmpeg 放到程序目录旁。";

//! Where ffmpeg may be: the page's setting, the program's own folder and the search path.
struct FfmpegPlaces {
  std::optional<std::string> exe_dir;  //!< folder of the running executable
  std::optional<std::string> given;    //!< the path the page sent, as sent
  std::string path_env;                //!< the PATH value
};

//! The first existing ffmpeg beside the executable: the sidecar name, then "ffmpeg".
std::optional<std::string> locate_ffmpeg_sidecar(const std::optional<std::string>& exe_dir);
//! The ffmpeg to run: the given path when it is not blank (trimmed, not checked: the user's
//! setting wins over the copy that ships beside the program), else the one beside the
//! executable, else an executable "ffmpeg" on PATH.
std::optional<std::string> find_ffmpeg(const FfmpegPlaces& places);
//! find_ffmpeg for this process; VIDEO.FFMPEG_MISSING when none is found.
[[nodiscard]] std::expected<std::string, AppError> resolve_ffmpeg(const std::optional<std::string>& given);
//! The places of this process for a given path.
FfmpegPlaces ffmpeg_places(const std::optional<std::string>& given);

//! One ffmpeg file: another file at the path, or the same one rewritten, is another ffmpeg.
struct FfmpegFile {
  std::string path;
  FileStamp stamp;
  bool operator==(const FfmpegFile&) const = default;
};
//! The file that runs for ffmpeg; none when it cannot be read, or when ffmpeg is a bare name
//! (run_child looks that up on PATH, so no file at hand says which one runs).
std::optional<FfmpegFile> ffmpeg_file(const std::string& ffmpeg);

//! How long one probe, description or frame grab of ffmpeg may run before it is killed
//! (60 s unless changed).
std::chrono::milliseconds ffmpeg_run_deadline();
//! Changes that time for the whole process (tests shorten it).
void set_ffmpeg_run_deadline(std::chrono::milliseconds d);
//! The command's own failure code with a text saying that ffmpeg ran past its deadline.
AppError ffmpeg_timed_out(std::string code, const std::string& path);

//! VIDEO.FFMPEG_MISSING naming the program file that could not be started.
AppError ffmpeg_missing_at(const std::string& ffmpeg);

//! Command probe_ffmpeg: the ffmpeg that would be used (a given path only when it exists).
[[nodiscard]] CmdResult cmd_probe_ffmpeg(CallCtx& ctx, const Args& args);

}  // namespace qm::video
