#pragma once
// The facts about a video that its evidence document shows.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/command.h"

namespace qm::video {

//! Value of the first indented "key : value" line whose key (before its first ":") is key.
std::optional<std::string> find_tag_value(const std::vector<std::string>& lines, std::string_view key);
//! Leading run of digits and ".".
std::string_view numeric_prefix(std::string_view s);
//! True when the picture of the video stream is shown turned a quarter: a "rotate" tag of 90
//! or 270, or, without that tag, the video's "displaymatrix: rotation of N degrees" side data
//! with N an odd multiple of 90.
bool quarter_turned(const std::vector<std::string>& lines);
//! The VideoMetaResult fields that come from ffmpeg's description (file facts left null);
//! none when the description has no video stream.
std::optional<json> parse_video_meta(const std::vector<std::string>& lines);

//! Command video_meta.
[[nodiscard]] CmdResult cmd_video_meta(CallCtx& ctx, const Args& args);

}  // namespace qm::video
