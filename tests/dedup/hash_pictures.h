#pragma once
// The hand-worked pictures of the hash tests, built in memory; the file tests write the same
// pictures in each format. Their hashes follow from the rules alone, as the comments show.
#include <array>
#include <cstdint>
#include <functional>

#include "testkit/pictures.h"

namespace qm::dedup::test_pictures {

// The thumbnail pixels that 9 x 8 nearest sampling reads: column floor((2x + 1) · w / 18),
// row floor((2y + 1) · h / 16), worked out for the thumbnail sizes used.
inline constexpr std::array<uint32_t, 9> kCols36 = {2, 6, 10, 14, 18, 22, 26, 30, 34};
inline constexpr std::array<uint32_t, 8> kRows32 = {2, 6, 10, 14, 18, 22, 26, 30};
inline constexpr std::array<uint32_t, 8> kRows20 = {1, 3, 6, 8, 11, 13, 16, 18};

inline int index_of(uint32_t v, const auto& table) {
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i] == v) return static_cast<int>(i);
  return -1;
}

// Anything but the sampled pixels: if one of these were read, the hash would change.
inline uint32_t noise(uint32_t x, uint32_t y) { return (x * 37 + y * 101 + 13) % 256; }

using Background = std::function<uint32_t(uint32_t x, uint32_t y)>;

//! 36 x 32 (no resize). The top row of samples: green 182, red 54, blue 18, grey 19, yellow 237
//! (236.589), grey 236, cyan 201, magenta 73 (72.624), grey 73. Right darker: 1 1 0 0 1 1 1 0 =
//! 0xce. (Rec. 601 weights would give blue 29, yellow 226, magenta 105 and other bits.) The
//! bottom row falls from left to right: 0xff; the rows between are flat: 0. Alpha, when there
//! is one, is noise: it is never composited and never read.
inline constexpr const char* kWeightsHash = "ce000000000000ff";
inline image::Image weights_picture(image::Layout layout, const Background& background) {
  static constexpr uint32_t kTop[9][3] = {{0, 255, 0},     {255, 0, 0},   {0, 0, 255},
                                          {19, 19, 19},    {255, 255, 0}, {236, 236, 236},
                                          {0, 255, 255},   {255, 0, 255}, {73, 73, 73}};
  return test::picture(36, 32, layout, [&](uint32_t x, uint32_t y, uint32_t c) -> uint32_t {
    if (c == 3) return noise(y, x);
    const int k = index_of(x, kCols36);
    const int j = index_of(y, kRows32);
    if (k < 0 || j < 0) return background(x, y);
    if (j == 0) return kTop[k][c];
    if (j == 7) return 250 - 20 * static_cast<uint32_t>(k);
    return 100;
  });
}

//! A 72 x 64 picture that shrinks to 36 x 32 by 2 x 2 boxes: box(k, j) gives the four pixels
//! (top left, top right, bottom left, bottom right) of the box under sampled thumbnail pixel
//! (k, j); the other pixels are outside's, and an alpha channel is alpha's when it is given.
inline image::Image boxed(image::Layout layout, const std::function<std::array<uint32_t, 4>(int k, int j)>& box,
                          const Background& outside, const Background& alpha = nullptr) {
  return test::picture(72, 64, layout, [&](uint32_t x, uint32_t y, uint32_t c) -> uint32_t {
    if (c == 3 && alpha) return alpha(x, y);
    const int k = index_of(x / 2, kCols36);
    const int j = index_of(y / 2, kRows32);
    if (k < 0 || j < 0) return outside(x, y);
    return box(k, j)[(y % 2) * 2 + x % 2];
  });
}

//! 72 x 64 of 16-bit samples, shrunk by 2 x 2 boxes. Grey of a 16-bit sample v is
//! round(v · 255 / 65535). The top row's boxes: 0x8100 three times and 0x8102 mean 0x8101 ->
//! 129 (in 8 bits first it would be 128); 0x8100 -> 128; 0xff00 -> 254; 0xfeff -> 254 twice (its
//! high byte would say 254 after 255); then 0. Right darker: 1 0 0 0 1 0 0 0 = 0x88. Colour
//! pictures carry the same value in R, G and B (the weights add up to exactly 1).
inline constexpr const char* kDeepHash = "8800000000000000";
inline image::Image deep_picture(image::Layout layout) {
  static constexpr std::array<std::array<uint32_t, 4>, 9> kTop = {{{0x8100, 0x8100, 0x8100, 0x8102},
                                                                    {0x8100, 0x8100, 0x8100, 0x8100},
                                                                    {0xff00, 0xff00, 0xff00, 0xff00},
                                                                    {0xfeff, 0xfeff, 0xfeff, 0xfeff},
                                                                    {0xfeff, 0xfeff, 0xfeff, 0xfeff},
                                                                    {0, 0, 0, 0},
                                                                    {0, 0, 0, 0},
                                                                    {0, 0, 0, 0},
                                                                    {0, 0, 0, 0}}};
  return boxed(
      layout,
      [](int k, int j) -> std::array<uint32_t, 4> {
        if (j != 0) return {1000, 1000, 1000, 1000};
        return kTop[static_cast<size_t>(k)];
      },
      noise, [](uint32_t x, uint32_t y) { return noise(x, y) * 257; });
}

}  // namespace qm::dedup::test_pictures
