#pragma once
// Baseline JPEG writing: JFIF header, Y, Cb and Cr each sampled 1×1, Huffman tables made for
// the picture, and the example quantisation tables scaled by quality. No EXIF block, no profile.
#include <expected>
#include <string>

#include "image/image.h"

namespace qm::image {

//! The JPEG file of an 8-bit RGB picture. quality is clamped to 1..100; below 50 the tables
//! scale by 5000 / q percent, else by 200 − 2q, each entry (entry × scale + 50) / 100 clamped
//! to 1..255. The error is the encoder's text (a side past the format's limit is one).
[[nodiscard]] std::expected<std::string, std::string> encode_jpeg(const Image& rgb, int quality);

}  // namespace qm::image
