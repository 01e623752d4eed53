// Sizes read from the headers as each format lays them out, up to the format's own limits
// (PNG 2^31 - 1 a side, JPEG and GIF 65,535, BMP 2^31 - 1, WebP 16,384, TIFF 2^32 - 1): a
// picture too large to decode still has a size.
#include "image/header.h"

#include <webp/decode.h>

#include <cstdlib>

#include "image/codecs.h"
#include "image/format.h"

namespace qm::image {

namespace {

using HeaderSize = std::expected<ImageSize, std::string>;

uint32_t header_be(std::string_view b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
uint32_t header_le(std::string_view b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

HeaderSize sized(uint64_t w, uint64_t h) {
  if (w == 0 || h == 0) return std::unexpected(std::string("image header without a size"));
  return ImageSize{static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
}

// The IHDR chunk must come first: its width and height follow its length and type.
HeaderSize png_size(std::string_view b) {
  if (b.size() < 24 || b.substr(12, 4) != "IHDR") return std::unexpected(std::string("PNG without its IHDR chunk"));
  const uint32_t w = header_be(b, 16, 4), h = header_be(b, 20, 4);
  if (w > 0x7FFFFFFF || h > 0x7FFFFFFF) return std::unexpected(std::string("PNG side past 2^31 - 1"));
  return sized(w, h);
}

// Markers are walked by their lengths to the first frame header; fill bytes and stray bytes
// between segments are passed over, as decoders do.
HeaderSize jpeg_size(std::string_view b) {
  size_t p = 2;
  while (p < b.size()) {
    if (static_cast<unsigned char>(b[p]) != 0xFF) {
      ++p;
      continue;
    }
    while (p < b.size() && static_cast<unsigned char>(b[p]) == 0xFF) ++p;
    if (p >= b.size()) break;
    const auto m = static_cast<unsigned char>(b[p]);
    ++p;  // p is now at the segment's length
    if (m == 0x00 || m == 0x01 || m == 0xD8 || (m >= 0xD0 && m <= 0xD7)) continue;
    if (m == 0xD9 || m == 0xDA) break;
    if (p + 2 > b.size()) break;
    const uint32_t len = header_be(b, p, 2);
    if (len < 2) return std::unexpected(std::string("JPEG segment with a bad length"));
    const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (frame) {
      if (len < 7 || p + 7 > b.size()) break;
      return sized(header_be(b, p + 5, 2), header_be(b, p + 3, 2));
    }
    p += len;
  }
  return std::unexpected(std::string("JPEG without a frame header"));
}

// The logical screen, which every frame lies on.
HeaderSize gif_size(std::string_view b) {
  if (b.size() < 10) return std::unexpected(std::string("GIF header cut short"));
  return sized(header_le(b, 6, 2), header_le(b, 8, 2));
}

// The old core header holds 16-bit sides, every later one signed 32-bit sides, the height
// negative for a picture stored top row first.
HeaderSize bmp_size(std::string_view b) {
  if (b.size() < 18) return std::unexpected(std::string("BMP header cut short"));
  const uint32_t header = header_le(b, 14, 4);
  if (header == 12) {
    if (b.size() < 22) return std::unexpected(std::string("BMP header cut short"));
    return sized(header_le(b, 18, 2), header_le(b, 20, 2));
  }
  if (header < 40 || b.size() < 26) return std::unexpected(std::string("BMP header of an unknown kind"));
  const auto w = static_cast<int32_t>(header_le(b, 18, 4)), h = static_cast<int32_t>(header_le(b, 22, 4));
  if (w <= 0 || h == INT32_MIN) return std::unexpected(std::string("BMP with a bad size"));
  return sized(static_cast<uint64_t>(w), static_cast<uint64_t>(std::abs(h)));
}

HeaderSize webp_size(std::string_view b) {
  int w = 0, h = 0;
  if (!WebPGetInfo(reinterpret_cast<const uint8_t*>(b.data()), b.size(), &w, &h)) {
    return std::unexpected(std::string("invalid WebP header"));
  }
  return sized(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
}

}  // namespace

std::expected<ImageSize, std::string> image_size_from_header(std::string_view bytes) {
  const std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  const auto format = format_from_content(span);
  if (!format) return std::unexpected(std::string("The image format could not be determined"));
  switch (*format) {
    case Format::Png: return png_size(bytes);
    case Format::Jpeg: return jpeg_size(bytes);
    case Format::Gif: return gif_size(bytes);
    case Format::Bmp: return bmp_size(bytes);
    case Format::Webp: return webp_size(bytes);
    case Format::Tiff: return detail::tiff_header_size(span);
  }
  return std::unexpected(std::string("The image format could not be determined"));
}

}  // namespace qm::image
