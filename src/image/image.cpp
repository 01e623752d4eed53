/*
 * Creates and reshapes the pixel buffers that Image owns. A buffer comes from allocate() or is
 * taken over by adopt(), and either way is released with free(). Failures are returned as Error
 * values.
 */
#include "image/image.h"

namespace qm::image {

const char* format_name(Format f) {
  switch (f) {
    case Format::Png: return "png";
    case Format::Jpeg: return "jpeg";
    case Format::Webp: return "webp";
    case Format::Gif: return "gif";
    case Format::Bmp: return "bmp";
    case Format::Tiff: return "tiff";
  }
  return "?";
}

std::unexpected<Error> too_large(const Info& info, uint64_t max_bytes) {
  return fail(Error::Kind::TooLarge, "a picture of " + std::to_string(info.width) + "x" +
                                         std::to_string(info.height) + " needs " +
                                         std::to_string(info.byte_size()) + " bytes, above the limit of " +
                                         std::to_string(max_bytes));
}

std::expected<Image, Error> Image::allocate(const Info& info, uint64_t max_bytes) {
  // byte_size() stops at UINT64_MAX instead of wrapping, so an enormous declared size cannot look
  // small here.
  if (info.byte_size() > max_bytes) return too_large(info, max_bytes);
  Image img;
  img.m_info = info;
  // malloc, not new[]: no zeroing of memory every decoder overwrites, and a failure is a value.
  img.m_pixels.reset(static_cast<uint8_t*>(std::malloc(info.byte_size() == 0 ? 1 : info.byte_size())));
  if (!img.m_pixels) {
    return fail(Error::Kind::TooLarge, "out of memory for " + std::to_string(info.byte_size()) + " bytes of pixels");
  }
  return img;
}

// Nothing is checked: the buffer must hold info.byte_size() bytes, and the Image frees it from now
// on.
Image Image::adopt(const Info& info, uint8_t* malloced) {
  Image img;
  img.m_info = info;
  img.m_pixels.reset(malloced);
  return img;
}

// Works front to back because pixel i moves from byte 4i down to 3i, never over a pixel still to
// be read. The allocation keeps its size, but row_bytes() shrinks; other layouts are left alone.
void Image::drop_alpha_rgba8() {
  if (m_info.layout != Layout{4, 1}) return;
  const uint64_t n = uint64_t{m_info.width} * m_info.height;
  uint8_t* p = m_pixels.get();
  for (uint64_t i = 0; i < n; ++i) {
    p[i * 3] = p[i * 4];
    p[i * 3 + 1] = p[i * 4 + 1];
    p[i * 3 + 2] = p[i * 4 + 2];
  }
  m_info.layout = Layout{3, 1};
}

}  // namespace qm::image
