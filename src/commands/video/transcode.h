#pragma once
// Playback copies: a video the web view cannot play as it is becomes an MP4 in a cache folder,
// its video stream copied ("remux") or re-encoded to H.264 ("transcode"), with progress events
// and a cancel that stops the preparations running at that moment.
#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/video/probe.h"
#include "ipc/command.h"

namespace qm {
class Host;
}

namespace qm::video {

inline constexpr const char* kPlayDirName = "still-maker-play";
//! Ending of the current generation of playback copies.
inline constexpr std::string_view kCopyGeneration = "-v12.mp4";
inline constexpr const char* kProgressEvent = "transcode-progress";

//! Size and last-write time of a source file.
struct SourceFacts {
  uint64_t size = 0;
  int64_t mtime_secs = 0;  //!< whole seconds since 1970, rounded down; negative before 1970
};

//! The facts of an existing file; the errno when they cannot be read.
[[nodiscard]] std::expected<SourceFacts, int> source_facts(const std::string& path);
//! "<stem>-<size>-<mtime>-v12.mp4" ("video" without a file name, mtime 0 before 1970).
std::string playback_copy_name(const std::string& source, const SourceFacts& facts);
//! "<stem>-<size>-<mtime>", the start of every copy of an unchanged source; none when the
//! source cannot be read, has no file name or was last written before 1970.
std::optional<std::string> transcode_cache_prefix(const std::string& source);

//! The cancel flag of one preparation, known to cancel_running_transcodes while it lives. Each
//! preparation has its own, so a preparation that starts never clears the cancel of another.
class TranscodeCancel {
 public:
  TranscodeCancel();
  ~TranscodeCancel();
  TranscodeCancel(const TranscodeCancel&) = delete;
  TranscodeCancel& operator=(const TranscodeCancel&) = delete;
  bool cancelled() const { return m_flag.load(); }

 private:
  friend void cancel_running_transcodes();
  std::atomic<bool> m_flag{false};
};

//! Cancels every preparation that is running now; later ones are not affected.
void cancel_running_transcodes();

//! ffmpeg threads for a resource level ("low", "high", anything else as "medium") on a
//! machine of cpus logical processors (0 read as 4).
unsigned transcode_threads(std::string_view level, unsigned cpus);
//! Target video bit rate in kbit/s for a hardware encoder: the source's, kept within
//! 500..25000, else one chosen by the frame's long side.
uint32_t target_bitrate_kbps(const MediaProbe& probe);
//! The first hardware H.264 encoder that ffmpeg lists; none when it lists none or cannot run.
std::optional<std::string> detect_hw_encoder(const std::string& ffmpeg);

//! Notes that encoder failed in ffmpeg where the software encode of the same video then
//! worked; for the rest of the run usable_hw_encoder passes it over, until another file takes
//! ffmpeg's path.
void remember_failed_hw_encoder(const std::string& ffmpeg, const std::string& encoder);
//! The hardware encoder a preparation tries first: detect_hw_encoder's, unless it failed
//! before. ffmpeg is not asked again once its answer can no longer change that (it listed
//! none, or the one it listed has failed since).
std::optional<std::string> usable_hw_encoder(const std::string& ffmpeg);

struct TranscodePlan {
  std::string source;
  std::string ffmpeg;
  std::string resource;  //!< resource level
  bool hevc = false;     //!< the source's video is HEVC (remuxed streams get the hvc1 tag)
  bool audio_copy = false;
  uint32_t bitrate_kbps = 0;
  std::string kind;  //!< "remux" or "transcode", for the progress events
  std::optional<double> duration_secs;
};

//! ffmpeg's arguments for one run into out: a remux when video_copy, else a re-encode with
//! the hardware encoder when given, else with libx264.
std::vector<std::string> transcode_args(const TranscodePlan& plan, const std::optional<std::string>& encoder,
                                        bool video_copy, const std::string& out, unsigned threads);

//! Progress of one run: decides from each line of ffmpeg's "-progress" output whether an
//! event is due, at most one per 0.4 s.
class ProgressMeter {
 public:
  ProgressMeter(std::string kind, std::optional<double> duration_secs)
      : m_kind(std::move(kind)), m_duration(duration_secs) {}
  //! The event payload {kind, percent, remainingSecs} for a line read elapsed seconds after
  //! the run started, or none.
  std::optional<json> on_line(std::string_view line, double elapsed);

 private:
  std::string m_kind;
  std::optional<double> m_duration;
  double m_last_send = 0;
};

//! Reads ffmpeg's progress output from fd to its end, sending events through host; closes fd.
void transcode_progress_reader(Host& host, int fd, ProgressMeter meter);

//! One ffmpeg run into out, watched against the preparation's cancel flag. True when ffmpeg
//! ended with success, false when it failed or was cancelled; an AppError when it could not run.
[[nodiscard]] std::expected<bool, AppError> run_transcode(Host& host, const TranscodeCancel& cancel,
                                                          const TranscodePlan& plan,
                                                          const std::optional<std::string>& encoder,
                                                          bool video_copy, const std::string& out);

//! Job of prepare_video_playback: the path the web view is to play.
[[nodiscard]] CmdResult job_prepare_video_playback(CallCtx& ctx, const Args& args);

}  // namespace qm::video
