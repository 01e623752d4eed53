#pragma once
// Lossless WebP writing: the RIFF container with one VP8L chunk, no metadata.
#include <expected>
#include <string>

#include "image/image.h"

namespace qm::image {

//! The lossless WebP file of an 8-bit RGBA picture, every sample kept exactly (transparent
//! pixels keep their colour). The error is the encoder's text (a side past 16383 is one).
[[nodiscard]] std::expected<std::string, std::string> encode_webp_lossless(const Image& rgba);

}  // namespace qm::image
