#pragma once
// How a video reaches the web view: played as it is, its video stream copied into an MP4
// ("remux"), or re-encoded to H.264 ("transcode").
#include <optional>
#include <string>
#include <string_view>

#include "db/record.h"
#include "ipc/command.h"

namespace qm::video {

//! What probe_playback answers: how the web view is to get the video.
struct PlaybackProbe {
  std::string kind;  //!< kind_text of the decision
};

}  // namespace qm::video

namespace qm::rec {

template <>
struct Record<video::PlaybackProbe> {
  static constexpr std::string_view name = "PlaybackProbe";
  static constexpr auto fields = std::tuple{field(&video::PlaybackProbe::kind, "kind")};
};

}  // namespace qm::rec

namespace qm::video {

enum class PlaybackKind { Direct, Remux, Transcode };

struct PlaybackDecision {
  PlaybackKind kind;
  bool video_copy;  //!< the video stream is taken over unchanged
  bool operator==(const PlaybackDecision&) const = default;
};

//! "direct", "remux" or "transcode".
std::string_view kind_text(PlaybackKind k);
//! HEVC in any of the names ffmpeg and containers give it.
bool is_hevc_codec(const std::optional<std::string>& codec);
//! MP4, QuickTime and their relatives, which the web view opens itself.
bool is_mp4_family(const std::optional<std::string>& container);
//! The decision from the probed video codec and container and whether the web view decodes
//! HEVC.
PlaybackDecision decide_playback_kind(const std::optional<std::string>& codec,
                                      const std::optional<std::string>& container, bool webview_hevc);

//! Command probe_playback: its PlaybackProbe.
[[nodiscard]] CmdResult cmd_probe_playback(CallCtx& ctx, const Args& args);

}  // namespace qm::video
