#include "image/header.h"

#include <stb_image.h>
#include <webp/decode.h>

#include <algorithm>
#include <climits>

#include "image/codecs.h"
#include "image/format.h"

namespace qm::image {

namespace {

// The four formats stb reads. The caller has checked the magic bytes, and none of stb's other
// formats accepts them, so only the intended reader can succeed.
[[nodiscard]] std::expected<ImageSize, std::string> stb_size(std::string_view b) {
  int w = 0, h = 0, comp = 0;
  const int len = static_cast<int>(std::min<size_t>(b.size(), INT_MAX));
  if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(b.data()), len, &w, &h, &comp)) {
    const char* why = stbi_failure_reason();
    return std::unexpected(std::string(why && *why ? why : "corrupt image header"));
  }
  if (w <= 0 || h <= 0) return std::unexpected(std::string("image header without a size"));
  return ImageSize{static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
}

[[nodiscard]] std::expected<ImageSize, std::string> webp_size(std::string_view b) {
  int w = 0, h = 0;
  if (!WebPGetInfo(reinterpret_cast<const uint8_t*>(b.data()), b.size(), &w, &h)) {
    return std::unexpected(std::string("invalid WebP header"));
  }
  return ImageSize{static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
}

}  // namespace

std::expected<ImageSize, std::string> image_size_from_header(std::string_view bytes) {
  const std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  const auto format = format_from_content(span);
  if (!format) return std::unexpected(std::string("The image format could not be determined"));
  switch (*format) {
    case Format::Png:
    case Format::Jpeg:
    case Format::Gif:
    case Format::Bmp:
      return stb_size(bytes);
    case Format::Webp:
      return webp_size(bytes);
    case Format::Tiff:
      return detail::tiff_header_size(span);
  }
  return std::unexpected(std::string("The image format could not be determined"));
}

}  // namespace qm::image
