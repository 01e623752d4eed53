#pragma once
// PNG writing for pictures the program makes itself (thumbnails, screen captures): fast deflate
// and adaptive row filters, which keep the file small where it costs almost nothing.
#include <cstdint>
#include <expected>
#include <string>

namespace qm {

//! The PNG file of 8-bit pixels rows top to bottom, each width × channels bytes apart (1 grey,
//! 2 grey and alpha, 3 RGB, 4 RGBA). The error is the encoder's text (an empty picture is one).
[[nodiscard]] std::expected<std::string, std::string> encode_png_fast(const uint8_t* pixels, uint32_t width,
                                                                      uint32_t height, uint8_t channels);

}  // namespace qm
