/*
 * Turns the text ffmpeg prints about a video into a VideoMeta record and answers it as JSON. The
 * command resolves ffmpeg, checks the file, runs the description and hands its lines to
 * read_video_meta, which gathers the stream, tag and duration facts through small text searches.
 * Size and modification time come from the file system and are added last. A detail that cannot be
 * read leaves its field none; only a description without a video stream makes the whole reading
 * fail.
 */
#include "commands/video/video_meta.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>

#include "commands/video/description.h"
#include "commands/video/ffmpeg.h"
#include "commands/video/ffmpeg_text.h"
#include "commands/video/probe.h"
#include "ipc/record_write.h"
#include "platform/fs.h"

namespace qm::video {

namespace {

// None means either no tag or a value that is not an integer once each trailing "deg" is cut
// ("90deg" gives 90); quarter_turned looks the tag up again to tell the two apart.
std::optional<int64_t> rotate_tag(const std::vector<std::string>& lines) {
  auto v = find_tag_value(lines, "rotate");
  if (!v) return std::nullopt;
  std::string_view t = *v;
  while (t.ends_with("deg")) t.remove_suffix(3);
  return parse_i64(t);
}

// Side data belongs to the stream above it: look only between the video stream line and the
// next stream.
std::optional<double> displaymatrix_rotation(const std::vector<std::string>& lines) {
  size_t i = 0;
  while (i < lines.size() && !(lines[i].find("Stream #") != std::string::npos &&
                               lines[i].find("Video:") != std::string::npos)) {
    ++i;
  }
  // The first step skips the video line itself, which would otherwise end the loop at once. With
  // no video line, i is already past the end and nothing is searched.
  for (++i; i < lines.size() && lines[i].find("Stream #") == std::string::npos; ++i) {
    const std::string_view t = trim(lines[i]);
    constexpr std::string_view head = "displaymatrix: rotation of ";
    constexpr std::string_view tail = " degrees";
    if (!t.starts_with(head) || !t.ends_with(tail)) continue;
    return parse_f64(trim(t.substr(head.size(), t.size() - head.size() - tail.size())));
  }
  return std::nullopt;
}

const std::string* first_line_starting(const std::vector<std::string>& lines, std::string_view head) {
  for (const auto& l : lines) {
    const size_t b = l.find_first_not_of(" \t\n\r\v\f");
    if (b != std::string::npos && std::string_view(l).substr(b).starts_with(head)) return &l;
  }
  return nullptr;
}

// The line must contain "Duration:", since the result of after is used unchecked;
// first_line_starting ensures that. "Duration: 00:01:02.50, start: 0" is cut at the comma, split
// into three pieces and gives 62.5 seconds. "N/A" is a single piece and gives none.
std::optional<double> duration_of(const std::string* line) {
  if (!line) return std::nullopt;
  std::string_view t = trim(*after(*line, "Duration:"));
  t = trim(t.substr(0, t.find(',')));
  std::vector<std::string_view> pieces;
  for (;;) {
    const size_t colon = t.find(':');
    pieces.push_back(t.substr(0, colon));
    if (colon == std::string_view::npos) break;
    t = t.substr(colon + 1);
  }
  if (pieces.size() != 3) return std::nullopt;
  const auto h = parse_f64(pieces[0]), m = parse_f64(pieces[1]), s = parse_f64(pieces[2]);
  if (!h || !m || !s) return std::nullopt;
  return *h * 3600 + *m * 60 + *s;
}

// Reads the same line as duration_of and answers in bits per second: "bitrate: 1205 kb/s" gives
// 1205000. A number without a known unit is kept as it stands, and "N/A" has no leading digits, so
// it gives none.
std::optional<double> bitrate_of(const std::string* line) {
  if (!line) return std::nullopt;
  const auto rest = after(*line, "bitrate:");
  if (!rest) return std::nullopt;
  const std::string_view t = trim(*rest);
  const std::string_view num = numeric_prefix(t);
  if (num.empty()) return std::nullopt;
  auto v = parse_f64(num);
  if (!v) return std::nullopt;
  if (t.find("Mb/s") != std::string_view::npos) {
    *v *= 1000000;
  } else if (t.find("Kb/s") != std::string_view::npos || t.find("kb/s") != std::string_view::npos) {
    *v *= 1000;
  }
  return *v;
}

}  // namespace

std::optional<std::string> find_tag_value(const std::vector<std::string>& lines, std::string_view key) {
  for (const auto& l : lines) {
    const std::string_view t = trim(l);
    const size_t colon = t.find(':');
    if (colon == std::string_view::npos) continue;
    // Only the first colon splits, so a value such as "2024-05-01T10:20:30Z" keeps its own colons.
    if (trim(t.substr(0, colon)) == key) return std::string(trim(t.substr(colon + 1)));
  }
  return std::nullopt;
}

// Takes no sign or exponent and does not check the number: "1.2.3" comes back whole, so callers
// still have to parse it.
std::string_view numeric_prefix(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && ((s[n] >= '0' && s[n] <= '9') || s[n] == '.')) ++n;
  return s.substr(0, n);
}

bool quarter_turned(const std::vector<std::string>& lines) {
  if (const auto tag = rotate_tag(lines)) return *tag == 90 || *tag == 270;
  // A rotate tag that is present but unreadable still wins over the side data and counts as not
  // turned.
  if (find_tag_value(lines, "rotate")) return false;
  // Rounding absorbs small matrix errors: -89.98 becomes 90 and matches, 270 leaves 90 after the
  // remainder by 180, while 180 leaves 0.
  const auto deg = displaymatrix_rotation(lines);
  if (!deg || !std::isfinite(*deg)) return false;
  // Phones write -90 as often as 90; both, and 270 either way, show the picture upright.
  return std::fmod(std::fabs(std::round(*deg)), 180.0) == 90.0;
}

std::optional<VideoMeta> read_video_meta(const std::vector<std::string>& lines) {
  const auto video = find_stream_line(lines, StreamKind::Video);
  if (!video) return std::nullopt;
  auto size = video_size_and_fps(*video);
  // Width and height are reported as the picture is shown: 1920x1080 stored with a quarter turn
  // becomes 1080x1920.
  if (quarter_turned(lines)) std::swap(size.width, size.height);
  auto location = find_tag_value(lines, "location");
  if (!location) location = find_tag_value(lines, "com.apple.quicktime.location.ISO6709");
  const std::string* duration_line = first_line_starting(lines, "Duration:");

  VideoMeta out;
  out.creation_time = find_tag_value(lines, "creation_time");
  out.embedded_location = std::move(location);
  // A size of 0 means the stream line did not tell, so the field stays none instead of showing 0.
  if (size.width > 0) out.width = size.width;
  if (size.height > 0) out.height = size.height;
  out.duration = duration_of(duration_line);
  out.bitrate = bitrate_of(duration_line);
  out.codec = stream_codec(*video, "Video:");
  out.fps = size.fps;
  if (const auto audio = find_stream_line(lines, StreamKind::Audio)) {
    out.audio_codec = stream_codec(*audio, "Audio:");
    out.audio_channels = audio_channel_count(*audio);
  }
  return out;
}

std::optional<json> parse_video_meta(const std::vector<std::string>& lines) {
  const auto meta = read_video_meta(lines);
  if (!meta) return std::nullopt;
  return rec::to_json_of(*meta);
}

CmdResult cmd_video_meta(CallCtx&, const Args& args) {
  const std::string& path = args.text("path");
  auto ffmpeg = resolve_ffmpeg(args.opt_text("ffmpeg_path"));
  if (!ffmpeg) return fail(ffmpeg.error());
  struct stat st{};
  // Follows links and accepts regular files only, so a directory or pipe is answered as not found
  // before ffmpeg is started.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return fail(app_error_with_params("VIDEO.NOT_FOUND", "视频文件不存在: " + path, "path", path));
  }
  const auto text = describe_input(*ffmpeg, path);
  if (!text) {
    // The video was just seen to exist, so ENOENT here is taken to mean that the ffmpeg program
    // itself could not be found.
    if (text.error() == ENOENT) return fail(ffmpeg_missing_at(*ffmpeg));
    if (text.error() == ETIMEDOUT) return fail(ffmpeg_timed_out("VIDEO.PROBE_FAILED", path));
    return fail(app_error_with_params("VIDEO.PROBE_FAILED", os_error_text(text.error()), "path", path));
  }
  auto meta = read_video_meta(output_lines(*text));
  if (!meta) {
    return fail(app_error_with_params("VIDEO.PROBE_FAILED", "无法从 ffmpeg 输出解析元信息：" + last_output_line(*text),
                                      "path", path));
  }
  // The file facts are read after the run, as the file is when the answer is given.
  if (stat(path.c_str(), &st) == 0) {
    meta->size_bytes = static_cast<uint64_t>(st.st_size);
    // Seconds and nanoseconds join into milliseconds: 1700000000 s and 123456789 ns give
    // 1700000000123. Times before 1970 stay none, and if this second stat fails the answer still
    // goes out without size and time.
    if (st.st_mtim.tv_sec >= 0) {
      meta->modified_ms = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    }
  }
  return rec::to_json_of(*meta);
}

}  // namespace qm::video
