/*
 * Picks a decoder in two independent ways, from a path's text or from the leading bytes, without
 * opening a file. Both give nullopt when nothing matches, and neither checks the other, so callers
 * compare or rank the two answers themselves.
 */
#include "image/format.h"

#include <array>
#include <string>
#include <utility>

namespace qm::image {

std::optional<Format> format_from_extension(std::string_view path) {
  const auto sep = path.find_last_of("/\\");
  const std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  const auto dot = name.find_last_of('.');
  // "scan.PNG" goes on as "PNG", while a name ending in a point gives an empty extension that
  // matches no entry.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static constexpr std::array<std::pair<std::string_view, Format>, 10> kByExt = {{
      {"png", Format::Png},
      {"jpg", Format::Jpeg},
      {"jpeg", Format::Jpeg},
      {"jpe", Format::Jpeg},
      {"jfif", Format::Jpeg},
      {"webp", Format::Webp},
      {"gif", Format::Gif},
      {"bmp", Format::Bmp},
      {"tif", Format::Tiff},
      {"tiff", Format::Tiff},
  }};
  for (const auto& [e, f] : kByExt) {
    if (e == ext) return f;
  }
  return std::nullopt;
}

std::optional<Format> format_from_content(std::span<const uint8_t> bytes) {
  const std::string_view b(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (b.starts_with("\x89PNG\r\n\x1A\n")) return Format::Png;
  if (b.starts_with("\xFF\xD8\xFF")) return Format::Jpeg;
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return Format::Gif;
  if (b.starts_with("BM")) return Format::Bmp;
  // RIFF holds other kinds of data too, so the tag after the 4-byte length decides.
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return Format::Webp;
  // The lengths are explicit because a plain literal would end at its NUL byte.
  if (b.starts_with(std::string_view("II*\0", 4)) || b.starts_with(std::string_view("MM\0*", 4)) ||
      b.starts_with(std::string_view("II+\0", 4)) || b.starts_with(std::string_view("MM\0+", 4))) {
    return Format::Tiff;
  }
  return std::nullopt;
}

}  // namespace qm::image
