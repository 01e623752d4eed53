/*
 * Turns the text ffmpeg prints about an input into a MediaProbe. probe_media gets the text and
 * splits it into lines; parse_media_probe then runs a small parser for each fact, the stream
 * parsers working on the single line that find_stream_line picks. A fact that cannot be read stays
 * empty or 0 and does not stop the others. The line finders return views into the caller's
 * strings, so those lines must outlive the views.
 */
#include "commands/video/probe.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <cmath>

#include "commands/video/description.h"
#include "commands/video/ffmpeg_text.h"

namespace qm::video {

namespace {

bool has(std::string_view s, std::string_view what) { return s.find(what) != std::string_view::npos; }

std::optional<std::string_view> first_line_with(const std::vector<std::string>& lines, std::string_view what) {
  for (const auto& l : lines) {
    if (has(l, what)) return std::string_view(l);
  }
  return std::nullopt;
}

// The whole text must be consumed: an empty run, or a number above 4294967295, gives none.
std::optional<uint32_t> parse_u32_digits(std::string_view digits) {
  uint32_t v = 0;
  const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || p != digits.data() + digits.size()) return std::nullopt;
  return v;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Takes what stands between the first comma and ", from": "Input #0, mov,mp4,m4a, from 'a.mp4':"
// gives "mov,mp4,m4a".
std::optional<std::string> parse_container(const std::vector<std::string>& lines) {
  const auto line = first_line_with(lines, "Input #");
  if (!line) return std::nullopt;
  const std::string_view t = trim(*line);
  const size_t comma = t.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view rest = t.substr(comma + 1);
  if (const size_t from = rest.find(", from"); from != std::string_view::npos) rest = rest.substr(0, from);
  rest = trim(rest);
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

std::optional<double> parse_duration(const std::vector<std::string>& lines) {
  const auto line = first_line_with(lines, "Duration:");
  if (!line) return std::nullopt;
  // The dereference relies on first_line_with having found "Duration:" in this very line.
  std::string_view t = *after(trim(*line), "Duration:");
  t = t.substr(0, t.find(','));
  double part[3];
  // Hours, minutes and seconds: "00:01:30.50" gives 0, 1 and 30.5, so 90.5 in all. "N/A" has no
  // colon and gives none.
  for (int i = 0; i < 3; ++i) {
    const size_t colon = t.find(':');
    if (colon == std::string_view::npos && i < 2) return std::nullopt;
    const auto v = parse_f64(trim(t.substr(0, colon)));
    if (!v) return std::nullopt;
    part[i] = *v;
    t = colon == std::string_view::npos ? std::string_view() : t.substr(colon + 1);
  }
  return part[1] * 60 + part[0] * 3600 + part[2];
}

uint32_t parse_bitrate_kbps(const std::vector<std::string>& lines) {
  for (const auto& l : lines) {
    if (!has(l, "Duration:") || !has(l, "bitrate:")) continue;
    const std::string_view t = trim(*after(l, "bitrate:"));
    const std::string_view word = t.substr(0, t.find_first_of(" \t\n\r\v\f"));
    const auto v = parse_f64(word);
    // NaN has to go before the cast, which is undefined for it; the clamp keeps all other values
    // within 32 bits.
    if (!v || std::isnan(*v)) return 0;
    return static_cast<uint32_t>(std::clamp(*v, 0.0, 4294967295.0));
  }
  return 0;
}

}  // namespace

std::optional<std::string_view> find_stream_line(const std::vector<std::string>& lines, StreamKind kind) {
  const std::string_view marker = kind == StreamKind::Video ? "Video:" : "Audio:";
  // Both texts must be on one line, so a title that merely contains "Video:" is not taken for a
  // stream.
  for (const auto& l : lines) {
    if (has(l, "Stream #") && has(l, marker)) return std::string_view(l);
  }
  return std::nullopt;
}

// " h264 (High), yuv420p" after the marker gives "h264". A marker with nothing behind it gives an
// empty string, not none.
std::optional<std::string> stream_codec(std::string_view line, std::string_view marker) {
  auto rest = after(line, marker);
  if (!rest) return std::nullopt;
  std::string_view t = *rest;
  size_t i = 0;
  while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
  size_t j = i;
  while (j < t.size() && t[j] != ',' && !std::isspace(static_cast<unsigned char>(t[j]))) ++j;
  return std::string(t.substr(i, j - i));
}

std::optional<uint32_t> audio_channel_count(std::string_view line) {
  const auto rest = after(line, "Audio:");
  if (!rest) return std::nullopt;
  std::vector<std::string_view> pieces;
  std::string_view t = *rest;
  for (;;) {
    const size_t comma = t.find(',');
    pieces.push_back(trim(t.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    t = t.substr(comma + 1);
  }
  // Pieces are compared whole, so "5.1(side)" needs an entry of its own beside "5.1".
  static constexpr std::pair<std::string_view, uint32_t> kLayouts[] = {
      {"mono", 1}, {"stereo", 2}, {"2.1", 3}, {"4.0", 4}, {"quad", 4},
      {"5.0", 5},  {"5.1", 6},    {"5.1(side)", 6}, {"6.1", 7}, {"7.1", 8}};
  for (const auto p : pieces) {
    for (const auto& [name, n] : kLayouts) {
      if (p == name) return n;
    }
  }
  // Tried after no piece named a layout: "6 channels" gives 6. A zero, negative or over-large
  // count is passed over and the next piece is tried.
  constexpr std::string_view suffix = " channels";
  for (const auto p : pieces) {
    if (!p.ends_with(suffix)) continue;
    const auto n = parse_i64(trim(p.substr(0, p.size() - suffix.size())));
    if (n && *n > 0 && *n <= 0xffffffffLL) return static_cast<uint32_t>(*n);
  }
  return std::nullopt;
}

SizeAndFps video_size_and_fps(std::string_view line) {
  SizeAndFps r;
  size_t i = 0;
  while (i < line.size()) {
    if (!is_digit(line[i])) {
      ++i;
      continue;
    }
    size_t run = i;
    while (run < line.size() && is_digit(line[run])) ++run;
    if (run < line.size() && line[run] == 'x') {
      size_t k = run + 1;
      while (k < line.size() && is_digit(line[k])) ++k;
      if (k > run + 1) {
        const auto w = parse_u32_digits(line.substr(i, run - i));
        const auto h = parse_u32_digits(line.substr(run + 1, k - run - 1));
        // "0x31637661" (a codec tag) is no size: its first number is 0.
        if (w && h && *w >= 1 && *h >= 1) {
          // A later pair overwrites an earlier one, so the last valid pair on the line stands.
          r.width = *w;
          r.height = *h;
        }
      }
      // Resumes right after the 'x', so the second number may itself start a pair: in
      // "0x1920x1080" the pair 0 and 1920 is rejected, then 1920x1080 is found.
      i = run + 1;
    } else {
      i = run;
    }
  }

  // Second pass, for the frame rate: the line is cut at blanks and closing punctuation is
  // stripped, so that "fps," is recognised as "fps".
  std::vector<std::string_view> words;
  size_t s = 0;
  while (s < line.size()) {
    while (s < line.size() && std::isspace(static_cast<unsigned char>(line[s]))) ++s;
    size_t e = s;
    while (e < line.size() && !std::isspace(static_cast<unsigned char>(line[e]))) ++e;
    if (e > s) {
      std::string_view w = line.substr(s, e - s);
      while (!w.empty() && std::string_view(",)(];").find(w.back()) != std::string_view::npos) w.remove_suffix(1);
      words.push_back(w);
    }
    s = e;
  }
  for (size_t k = 0; k < words.size(); ++k) {
    if (words[k].size() < 3 || !words[k].ends_with("fps")) continue;
    if (k == 0) break;
    // The number is the word before "fps", reduced to digits and points: "29.97 fps" gives 29.97.
    // The search ends at the first such word, even when its number is unreadable or 0 and fps
    // stays empty.
    std::string num;
    for (char c : words[k - 1]) {
      if (is_digit(c) || c == '.') num += c;
    }
    if (const auto v = parse_f64(num); v && *v > 0) r.fps = *v;
    break;
  }
  return r;
}

MediaProbe parse_media_probe(const std::vector<std::string>& lines) {
  MediaProbe p;
  p.container = parse_container(lines);
  p.duration_secs = parse_duration(lines);
  p.bitrate_kbps = parse_bitrate_kbps(lines);
  if (const auto v = find_stream_line(lines, StreamKind::Video)) {
    p.video_codec = stream_codec(*v, "Video:");
    const auto size = video_size_and_fps(*v);
    // The larger side makes upright and wide videos alike: 1080x1920 and 1920x1080 both give 1920.
    p.long_side = std::max(size.width, size.height);
  }
  if (const auto a = find_stream_line(lines, StreamKind::Audio)) {
    p.audio_codec = stream_codec(*a, "Audio:");
    p.audio_channels = audio_channel_count(*a);
  }
  return p;
}

std::optional<MediaProbe> probe_media(const std::string& ffmpeg, const std::string& file) {
  const auto text = describe_input(ffmpeg, file);
  if (!text) {
    // Callers must keep the two failures apart: none means the deadline passed, while an empty
    // probe lets them go on, and decide_playback_kind then answers Transcode.
    if (text.error() == ETIMEDOUT) return std::nullopt;
    return MediaProbe{};
  }
  return parse_media_probe(output_lines(*text));
}

}  // namespace qm::video
