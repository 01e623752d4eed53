#pragma once
// One exact frame of a video as a lossless PNG, decoded by ffmpeg from the file itself.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/record.h"
#include "ipc/command.h"

namespace qm::video {

inline constexpr const char* kFramesDirName = "still-maker-frames";

//! ffmpeg's arguments for a grab at time_secs into out: a fast seek to 3 s before the time,
//! then an exact seek over the rest, one frame, PNG at compression level 3.
std::vector<std::string> frame_grab_args(const std::string& video, double time_secs, const std::string& out);
//! Writes the frame at time_secs into out; fails with VIDEO.FRAME_FAILED also when ffmpeg
//! ends well but writes no frame (a time past the end), and without running ffmpeg when the
//! video is a pipe, a device or a socket.
[[nodiscard]] std::expected<void, AppError> run_frame_grab(const std::string& ffmpeg, const std::string& video,
                                                           double time_secs, const std::string& out);
//! run_frame_grab for a file that the caller names: ffmpeg writes a temporary file beside out
//! (create_temp_sibling), which replaces out, or a link there, only once the frame is complete;
//! a failed grab leaves out as it was and no temporary file.
[[nodiscard]] std::expected<void, AppError> write_frame_file(const std::string& ffmpeg, const std::string& video,
                                                             double time_secs, const std::string& out);
//! Grabs into a new file of the temporary frames folder (pruning frames older than an hour)
//! and returns its path.
[[nodiscard]] std::expected<std::string, AppError> extract_frame_to_temp(const std::string& video, double time_secs,
                                                                         const std::optional<std::string>& ffmpeg_path);
//! "<stem>-<ns>.png": the video's file name without its last extension ("frame" when it has
//! none) and the clock in nanoseconds.
std::string temp_frame_name(const std::string& video, int64_t now_ns);

//! What video_frame answers: the frame was written to out_path.
struct FrameWritten {
  bool ok = true;
  std::string out_path;
};

//! video_frame {video_path, time_secs, out_path, ffmpeg_path?}: its FrameWritten.
[[nodiscard]] CmdResult cmd_video_frame(CallCtx& ctx, const Args& args);
[[nodiscard]] CmdResult cmd_video_frame_path(CallCtx& ctx, const Args& args);
[[nodiscard]] CmdResult cmd_video_frame_b64(CallCtx& ctx, const Args& args);

}  // namespace qm::video

namespace qm::rec {

template <>
struct Record<video::FrameWritten> {
  using R = video::FrameWritten;
  static constexpr std::string_view name = "FrameWritten";
  static constexpr auto fields = std::tuple{field(&R::ok, "ok"), field(&R::out_path, "out_path", {}, kPath)};
};

}  // namespace qm::rec
