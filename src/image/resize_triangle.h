#pragma once
// Resampling to an exact size with a triangle (tent) filter: linear interpolation that widens
// with the scale when shrinking, so every source pixel counts.
#include <cstdint>
#include <vector>

namespace qm {

//! The 8-bit picture (channels 1 to 4, rows width × channels bytes apart, no padding)
//! resampled to dst_width × dst_height; both sizes must be at least 1.
std::vector<uint8_t> resize_triangle(const uint8_t* pixels, uint32_t width, uint32_t height, uint8_t channels,
                                     uint32_t dst_width, uint32_t dst_height);

}  // namespace qm
