#pragma once
// Picture sizes read from the header alone, the format recognised by the content.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qm::image {

struct ImageSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

//! Width and height read from the header of a PNG, JPEG, GIF, BMP, WebP or TIFF image,
//! recognised by its content; the pixels are not decoded. The error is the decoder's text.
[[nodiscard]] std::expected<ImageSize, std::string> image_size_from_header(std::string_view bytes);

}  // namespace qm::image
