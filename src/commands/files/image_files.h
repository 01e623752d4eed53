#pragma once
// What counts as an image file: by its name for listings, by its header for reading.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qm {

//! True when the part of the name after its last point (the whole name when it has none),
//! ASCII-lower-cased, is png, jpg, jpeg, webp, bmp or gif.
bool is_image_ext(std::string_view name);

struct ImageSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

//! Width and height read from the header of a PNG, JPEG, GIF, BMP, WebP or TIFF image,
//! recognised by its content; the pixels are not decoded. The error is the decoder's text.
[[nodiscard]] std::expected<ImageSize, std::string> image_size_from_header(std::string_view bytes);

}  // namespace qm
