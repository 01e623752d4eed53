// The pieces thumbnails and captures are made of: the triangle resample and the fast PNG
// writer, checked against pictures whose results can be worked out by hand.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <numeric>

#include "image/png_encode.h"
#include "image/resize_triangle.h"

namespace qm::test {
namespace {

std::vector<uint8_t> decode(const std::string& png, int& w, int& h, int channels) {
  int n = 0;
  stbi_uc* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), static_cast<int>(png.size()), &w,
                                      &h, &n, channels);
  EXPECT_NE(px, nullptr) << stbi_failure_reason();
  std::vector<uint8_t> out(px, px + size_t(w) * h * channels);
  stbi_image_free(px);
  return out;
}

TEST(TriangleResize, OneColourStaysThatColourAtAnySize) {
  const std::vector<uint8_t> src(37 * 23 * 4, 0);
  std::vector<uint8_t> rgba = src;
  for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = 10, rgba[i + 1] = 200, rgba[i + 2] = 255, rgba[i + 3] = 128;
  for (auto [w, h] : {std::pair{9u, 5u}, {37u, 1u}, {1u, 1u}, {80u, 50u}}) {
    const auto out = resize_triangle(rgba.data(), 37, 23, 4, w, h);
    ASSERT_EQ(out.size(), size_t{w} * h * 4);
    for (size_t i = 0; i < out.size(); i += 4) {
      ASSERT_EQ((std::array{out[i], out[i + 1], out[i + 2], out[i + 3]}), (std::array<uint8_t, 4>{10, 200, 255, 128}));
    }
  }
}

TEST(TriangleResize, HalvingAveragesNeighboursAndKeepsEdges) {
  // Grey columns 0, 100, 0, 100, ...: halved, every output pixel sees both kinds.
  std::vector<uint8_t> grey(8 * 2);
  for (size_t x = 0; x < 8; ++x) grey[x] = grey[8 + x] = x % 2 ? 100 : 0;
  const auto half = resize_triangle(grey.data(), 8, 2, 1, 4, 1);
  for (uint8_t v : half) EXPECT_NEAR(v, 50, 13);
  // A left-to-right ramp keeps its order and its ends inside the source's range.
  std::vector<uint8_t> ramp(256);
  std::iota(ramp.begin(), ramp.end(), 0);
  const auto small = resize_triangle(ramp.data(), 256, 1, 1, 16, 1);
  EXPECT_TRUE(std::is_sorted(small.begin(), small.end()));
  EXPECT_LT(small.front(), 16);
  EXPECT_GT(small.back(), 239);
}

TEST(FastPng, RgbaRoundTripsAsColourType6) {
  std::vector<uint8_t> rgba(5 * 3 * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 7);
  auto png = encode_png_fast(rgba.data(), 5, 3, 4);
  ASSERT_TRUE(png.has_value()) << png.error();
  EXPECT_EQ(static_cast<uint8_t>((*png)[24]), 8);  // bit depth
  EXPECT_EQ(static_cast<uint8_t>((*png)[25]), 6);  // colour type: RGBA
  int w = 0, h = 0;
  EXPECT_EQ(decode(*png, w, h, 4), rgba);
  EXPECT_EQ(std::pair(w, h), std::pair(5, 3));
}

TEST(FastPng, EveryChannelCountRoundTrips) {
  for (uint8_t channels : {1, 2, 3}) {
    std::vector<uint8_t> px(4 * 4 * channels);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(255 - i);
    auto png = encode_png_fast(px.data(), 4, 4, channels);
    ASSERT_TRUE(png.has_value());
    int w = 0, h = 0;
    EXPECT_EQ(decode(*png, w, h, channels), px) << int(channels);
  }
}

TEST(FastPng, AnEmptyPictureIsTheEncodersRefusal) {
  const uint8_t none[4] = {};
  for (auto [w, h] : {std::pair{0u, 3u}, {3u, 0u}}) {
    auto png = encode_png_fast(none, w, h, 4);
    ASSERT_FALSE(png.has_value());
    EXPECT_EQ(png.error(), "Invalid IHDR data");
  }
}

}  // namespace
}  // namespace qm::test
