// The pieces thumbnails and captures are made of: the triangle resample and the fast PNG
// writer, checked against pictures whose results can be worked out by hand.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "image/convert.h"
#include "image/png_encode.h"
#include "image/resize_triangle.h"
#include "testkit/pictures.h"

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

// The resample worked the plain way, one whole picture at a time, in the same single-precision
// steps: each output row the weighted sum of source rows, then each pixel that of its columns.
std::vector<uint8_t> plain_triangle(const std::vector<uint8_t>& px, uint32_t w, uint32_t h, uint8_t channels,
                                    uint32_t dw, uint32_t dh) {
  struct Tap {
    uint32_t start;
    std::vector<float> weights;
  };
  auto taps = [](uint32_t src, uint32_t dst) {
    std::vector<Tap> t(dst);
    const double ratio = double(src) / dst, scale = std::max(ratio, 1.0);
    for (uint32_t i = 0; i < dst; ++i) {
      const double c = (i + 0.5) * ratio;
      const auto left = uint32_t(std::clamp<int64_t>(int64_t(std::floor(c - scale)), 0, src - 1));
      const auto right = uint32_t(std::clamp<int64_t>(int64_t(std::ceil(c + scale)), left + 1, src));
      std::vector<double> raw;
      double sum = 0;
      for (uint32_t k = left; k < right; ++k) sum += raw.emplace_back(std::max(0.0, 1.0 - std::abs((k + 0.5 - c) / scale)));
      t[i].start = left;
      for (double v : raw) t[i].weights.push_back(float(float(v) / sum));
    }
    return t;
  };
  const auto rows = taps(h, dh), cols = taps(w, dw);
  const size_t stride = size_t{w} * channels;
  std::vector<float> mid(size_t{dh} * stride, 0.0f);
  for (uint32_t y = 0; y < dh; ++y)
    for (size_t k = 0; k < rows[y].weights.size(); ++k)
      for (size_t i = 0; i < stride; ++i) mid[y * stride + i] += rows[y].weights[k] * px[(rows[y].start + k) * stride + i];
  std::vector<uint8_t> out(size_t{dw} * dh * channels);
  for (uint32_t y = 0; y < dh; ++y)
    for (uint32_t x = 0; x < dw; ++x)
      for (uint8_t c = 0; c < channels; ++c) {
        float acc = 0;
        for (size_t k = 0; k < cols[x].weights.size(); ++k)
          acc += cols[x].weights[k] * mid[y * stride + (cols[x].start + k) * channels + c];
        out[(size_t{y} * dw + x) * channels + c] = uint8_t(std::clamp(std::nearbyint(acc), 0.0f, 255.0f));
      }
  return out;
}

TEST(TriangleResize, RowByRowGivesThePlainWaysBytes) {
  struct Case {
    uint32_t w, h, dw, dh;
  };
  const Case sizes[] = {{97, 61, 13, 9}, {1920, 36, 320, 6}, {40, 30, 40, 7}, {17, 5, 51, 23}, {3, 2, 1, 1}, {64, 64, 63, 65}};
  for (uint8_t channels = 1; channels <= 4; ++channels)
    for (const Case& c : sizes) {
      std::vector<uint8_t> px(size_t{c.w} * c.h * channels);
      uint32_t seed = 7u * channels + c.w;
      for (uint8_t& v : px) v = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
      EXPECT_EQ(resize_triangle(px.data(), c.w, c.h, channels, c.dw, c.dh),
                plain_triangle(px, c.w, c.h, channels, c.dw, c.dh))
          << int(channels) << " channels " << c.w << "x" << c.h << " to " << c.dw << "x" << c.dh;
    }
}

TEST(TriangleResize, AsASinkItRoundsSixteenBitsAndKeepsARightSizedPicture) {
  const auto value = [](uint32_t x, uint32_t y, uint32_t c) { return (x * 1301 + y * 977 + c * 4001) % 65536; };
  const auto wide = picture(50, 20, image::Layout{3, 2}, value);
  auto eight = image::to_8bit(picture(50, 20, image::Layout{3, 2}, value));
  ASSERT_TRUE(eight);
  for (auto [w, h] : {std::pair{10u, 4u}, std::pair{50u, 20u}}) {
    TriangleResizer sink([&](uint32_t, uint32_t) { return std::pair{w, h}; });
    ASSERT_TRUE(sink.begin(wide.info()));
    EXPECT_FALSE(sink.take()) << "no picture before its last row";
    for (uint32_t y = 0; y < 20; ++y) sink.row(wide.row(y));
    const auto out = sink.take();
    ASSERT_TRUE(out);
    ASSERT_EQ(out->layout(), (image::Layout{3, 1}));
    const auto want = w == 50 ? std::vector<uint8_t>(eight->data(), eight->data() + eight->info().byte_size())
                              : resize_triangle(eight->data(), 50, 20, 3, w, h);
    EXPECT_EQ(std::vector<uint8_t>(out->data(), out->data() + out->info().byte_size()), want) << w;
  }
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
