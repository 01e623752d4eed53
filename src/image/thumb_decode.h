#pragma once
// Decoding an image file into 8-bit samples for making a smaller copy of it.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace qm {

//! 8-bit samples, rows top to bottom, width × channels bytes apart (1 grey, 2 grey and alpha,
//! 3 RGB, 4 RGBA).
struct Pixels8 {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t channels = 0;
  std::vector<uint8_t> pixels;
};

//! The image in the file decoded as the format its extension names (the first frame of an
//! animation; 16-bit samples reduced to 8). The error is the decoder's text.
[[nodiscard]] std::expected<Pixels8, std::string> decode_for_thumb(const std::string& path);

}  // namespace qm
