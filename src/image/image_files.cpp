/*
 * Judges a name by its ending alone, so a bare "png" counts, while TIFF names do not.
 */
#include "image/image_files.h"

#include <algorithm>
#include <array>

namespace qm {

bool is_image_ext(std::string_view name) {
  const auto dot = name.find_last_of('.');
  const std::string_view ext = dot == std::string_view::npos ? name : name.substr(dot + 1);
  // No listed extension is longer than 4 characters, so longer endings are refused before being
  // copied.
  if (ext.size() > 4) return false;
  std::string lower(ext);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static constexpr std::array<std::string_view, 6> kExts = {"png", "jpg", "jpeg", "webp", "bmp", "gif"};
  return std::find(kExts.begin(), kExts.end(), lower) != kExts.end();
}

}  // namespace qm
