#pragma once
// Resampling with a three-lobe Lanczos filter, widened by the scale when shrinking so that
// every source pixel counts. Separable: rows first into an 8-bit intermediate picture, then
// columns.
#include <cstdint>
#include <expected>

#include "image/image.h"

namespace qm::image {

//! The 8-bit picture (1 to 4 channels, each filtered alike) resampled to w × h (both at least
//! 1). The intermediate and the result are held to the pixel limit (TooLarge).
[[nodiscard]] std::expected<Image, Error> resize_lanczos3(const Image& src, uint32_t w, uint32_t h);

//! The picture resized to fit within box_w × box_h keeping its aspect ratio (fit_within's
//! rule), by resize_lanczos3; a picture already of that size is returned as it is.
[[nodiscard]] std::expected<Image, Error> fit_lanczos3(Image&& src, uint32_t box_w, uint32_t box_h);

}  // namespace qm::image
