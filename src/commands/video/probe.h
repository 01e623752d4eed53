#pragma once
// The facts of a video that ffmpeg prints when it is given an input and no output.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::video {

struct MediaProbe {
  std::optional<std::string> container;   //!< format list of the "Input #" line
  std::optional<double> duration_secs;
  uint32_t bitrate_kbps = 0;               //!< overall, 0 when unknown
  std::optional<std::string> video_codec;  //!< codec word of the first video stream
  uint32_t long_side = 0;                  //!< larger of width and height, 0 when unknown
  std::optional<std::string> audio_codec;
  std::optional<uint32_t> audio_channels;

  bool operator==(const MediaProbe&) const = default;
};

enum class StreamKind { Video, Audio };

struct SizeAndFps {
  uint32_t width = 0;
  uint32_t height = 0;
  std::optional<double> fps;
};

//! The first "Stream #" line of that kind, or none.
std::optional<std::string_view> find_stream_line(const std::vector<std::string>& lines, StreamKind kind);
//! The codec word after marker ("Video:" or "Audio:"), up to a blank or comma; none without
//! the marker.
std::optional<std::string> stream_codec(std::string_view line, std::string_view marker);
//! Channel count of an audio stream line from its layout name or "N channels".
std::optional<uint32_t> audio_channel_count(std::string_view line);
//! Frame size (the last WxH pair with both numbers at least 1) and frame rate ("N fps").
SizeAndFps video_size_and_fps(std::string_view line);
//! A MediaProbe from the lines of ffmpeg's description.
MediaProbe parse_media_probe(const std::vector<std::string>& lines);
//! Reads ffmpeg's description of file (describe_input); a start failure gives an empty probe.
//! A run past ffmpeg_run_deadline() is killed and gives none.
std::optional<MediaProbe> probe_media(const std::string& ffmpeg, const std::string& file);

}  // namespace qm::video
