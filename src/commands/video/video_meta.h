#pragma once
// The facts about a video that its evidence document shows.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/record.h"
#include "ipc/command.h"

namespace qm::video {

//! The facts video_meta answers; none where the description or the file does not tell.
struct VideoMeta {
  std::optional<std::string> creation_time;
  std::optional<int64_t> modified_ms;
  std::optional<std::string> embedded_location;
  std::optional<uint32_t> width;
  std::optional<uint32_t> height;
  std::optional<double> duration;
  std::optional<double> bitrate;
  std::optional<std::string> codec;
  std::optional<double> fps;
  std::optional<uint64_t> size_bytes;
  std::optional<std::string> audio_codec;
  std::optional<uint32_t> audio_channels;
};

}  // namespace qm::video

namespace qm::rec {

template <>
struct Record<video::VideoMeta> {
  using R = video::VideoMeta;
  static constexpr std::string_view name = "VideoMeta";
  static constexpr auto fields = std::tuple{
      field(&R::creation_time, "creationTime"), field(&R::modified_ms, "modifiedMs"),
      field(&R::embedded_location, "embeddedLocation"), field(&R::width, "width"), field(&R::height, "height"),
      field(&R::duration, "duration"), field(&R::bitrate, "bitrate"), field(&R::codec, "codec"), field(&R::fps, "fps"),
      field(&R::size_bytes, "sizeBytes"), field(&R::audio_codec, "audioCodec"),
      field(&R::audio_channels, "audioChannels")};
};

}  // namespace qm::rec

namespace qm::video {

//! Value of the first indented "key : value" line whose key (before its first ":") is key.
std::optional<std::string> find_tag_value(const std::vector<std::string>& lines, std::string_view key);
//! Leading run of digits and ".".
std::string_view numeric_prefix(std::string_view s);
//! True when the picture of the video stream is shown turned a quarter: a "rotate" tag of 90
//! or 270, or, without that tag, the video's "displaymatrix: rotation of N degrees" side data
//! with N an odd multiple of 90.
bool quarter_turned(const std::vector<std::string>& lines);
//! The VideoMeta fields that come from ffmpeg's description (file facts left none); none when
//! the description has no video stream.
std::optional<VideoMeta> read_video_meta(const std::vector<std::string>& lines);
//! read_video_meta's answer as the page gets it.
std::optional<json> parse_video_meta(const std::vector<std::string>& lines);

//! Command video_meta.
[[nodiscard]] CmdResult cmd_video_meta(CallCtx& ctx, const Args& args);

}  // namespace qm::video
