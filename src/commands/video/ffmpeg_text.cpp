#include "commands/video/ffmpeg_text.h"

#include <charconv>

#include "platform/paths.h"

namespace qm::video {

std::vector<std::string> output_lines(std::string_view bytes) {
  const std::string text = to_valid_utf8(bytes);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = text.size();
    size_t stop = end;
    if (!last && stop > start && text[stop - 1] == '\r') --stop;
    lines.emplace_back(text, start, stop - start);
    start = end + 1;
  }
  return lines;
}

std::string last_output_line(std::string_view bytes) {
  auto lines = output_lines(bytes);
  if (lines.empty()) return "未知错误";
  return std::move(lines.back());
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\n\r\v\f";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

namespace {

// std::from_chars over the whole text, with the leading "+" it does not take itself.
template <class T>
std::optional<T> parse_whole(std::string_view s) {
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s[0] == '-') return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  T v{};
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<double> parse_f64(std::string_view s) { return parse_whole<double>(s); }

std::optional<int64_t> parse_i64(std::string_view s) { return parse_whole<int64_t>(s); }

std::optional<std::string> file_stem(std::string_view path) {
  auto raw = last_component(path);
  if (!raw) return std::nullopt;
  auto name = to_valid_utf8(*raw);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::optional<std::string_view> after(std::string_view s, std::string_view marker) {
  const size_t at = s.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  return s.substr(at + marker.size());
}

}  // namespace qm::video
