// The difference hash worked out by hand on pictures built pixel by pixel: the 36 × 32 box
// step, the 9 × 8 nearest sampling, the grey weights and the bit order; then the similarity of
// two hash texts and the capture time in a screenshot's name.
#include "commands/dedup/dhash.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "image/box_resize.h"
#include "dedup/hash_pictures.h"
#include "testkit/pictures.h"

namespace qm::dedup {
namespace {

using image::Layout;
using test::picture;
using namespace test_pictures;

constexpr Layout kGrey{1, 1}, kGreyAlpha{2, 1}, kRgb{3, 1}, kRgba{4, 1}, kGrey16{1, 2}, kRgb16{3, 2}, kRgba16{4, 2};

std::string hash_of(const image::Image& img) { return hash_hex(dhash_of_image(img)); }

TEST(Dhash, GreyUsesTheRec709WeightsAndIgnoresAlpha) {
  for (const Layout layout : {kRgb, kRgba}) EXPECT_EQ(hash_of(weights_picture(layout, noise)), kWeightsHash);
}

TEST(Dhash, NearestSamplingReadsExactlyTheComputedRowsAndColumns) {
  // Sampled pixels fall from left to right in every row (all bits 1); every other pixel rises,
  // so reading a neighbour anywhere clears bits. A 36 × 20 picture (the shape of 1280 × 720)
  // samples rows 1, 3, 6, 8, 11, 13, 16, 18.
  const auto falling = [](const auto& rows) {
    return [&rows](uint32_t x, uint32_t y, uint32_t) -> uint32_t {
      const int k = index_of(x, kCols36);
      if (k >= 0 && index_of(y, rows) >= 0) return 240 - 25 * static_cast<uint32_t>(k);
      return x * 7;
    };
  };
  EXPECT_EQ(hash_of(picture(36, 32, kGrey, falling(kRows32))), "ffffffffffffffff");
  EXPECT_EQ(hash_of(picture(36, 20, kGrey, falling(kRows20))), "ffffffffffffffff");
  // Grey and alpha keeps its grey channel.
  EXPECT_EQ(hash_of(picture(36, 32, kGreyAlpha, [&](uint32_t x, uint32_t y, uint32_t c) {
              return c == 1 ? 255 - x * 7 : falling(kRows32)(x, y, c);
            })),
            "ffffffffffffffff");
}

TEST(Dhash, BoxMeansRoundHalvesUp) {
  // Means of the top row's boxes: 1; 2/4 -> 1 (half up); 1/4 -> 0; 3/4 -> 1; 9/4 -> 2; 7/4 -> 2;
  // 5/4 -> 1; 6/4 -> 2; 5/4 -> 1. Right darker: 0 1 0 0 0 1 0 1 = 0x45. (Truncating means would
  // read 1 0 0 0 2 1 1 1 1 and give 0x88.)
  static constexpr std::array<std::array<uint32_t, 4>, 9> kTop = {{{1, 1, 1, 1},
                                                                    {0, 0, 1, 1},
                                                                    {0, 0, 0, 1},
                                                                    {0, 0, 0, 3},
                                                                    {2, 2, 2, 3},
                                                                    {1, 2, 2, 2},
                                                                    {1, 1, 1, 2},
                                                                    {1, 1, 2, 2},
                                                                    {2, 2, 1, 0}}};
  const auto img = boxed(kGrey, [](int k, int j) -> std::array<uint32_t, 4> {
    if (j == 0) return kTop[static_cast<size_t>(k)];
    return {9, 9, 9, 9};
  }, [](uint32_t x, uint32_t y) { return noise(x, y) % 10; });
  EXPECT_EQ(hash_of(img), "4500000000000000");
}

TEST(Dhash, SixteenBitSamplesAreKeptUntilTheGreyStep) {
  for (const Layout layout : {kGrey16, kRgb16, kRgba16}) EXPECT_EQ(hash_of(deep_picture(layout)), kDeepHash);
}

TEST(Dhash, ThinStripsShrinkToOneRowOrColumn) {
  EXPECT_EQ(image::fit_within(1000, 10, 36, 32), (image::Size{36, 1}));
  EXPECT_EQ(image::fit_within(10, 1000, 36, 32), (image::Size{1, 32}));
  // Darkening to the right: every sampled row is the one thumbnail row.
  EXPECT_EQ(hash_of(picture(1000, 10, kGrey, [](uint32_t x, uint32_t, uint32_t) { return 255 - x / 4; })),
            "ffffffffffffffff");
  // One column: every pair compares a pixel with itself.
  EXPECT_EQ(hash_of(picture(10, 1000, kGrey, [](uint32_t, uint32_t y, uint32_t) { return y % 256; })),
            "0000000000000000");
}

TEST(Dhash, SmallPicturesAreEnlargedByMixingNeighbours) {
  // 2 × 2 fits 32 × 32 (r = 16). Columns 1, 5, 8 and 12 lie between the two source columns at
  // 1/16, 5/16, 8/16 and 12/16; columns 16 and up are the right column itself. Left 103, right
  // 100: 102.8125 -> 103, 102.0625 -> 102, 101.5 -> 102 (half up), 100.75 -> 101, then 100.
  // Right darker: 1 0 1 1 0 0 0 0 = 0xb0 in every row.
  EXPECT_EQ(image::fit_within(2, 2, 36, 32), (image::Size{32, 32}));
  EXPECT_EQ(hash_of(picture(2, 2, kGrey, [](uint32_t x, uint32_t, uint32_t) { return x == 0 ? 103 : 100; })),
            "b0b0b0b0b0b0b0b0");
  // Rows are mixed the same way: top 160, bottom 0 darkens downwards only; no pair in a row differs.
  EXPECT_EQ(hash_of(picture(2, 2, kRgb, [](uint32_t, uint32_t y, uint32_t) { return y == 0 ? 160 : 0; })),
            "0000000000000000");
  // A single pixel is the same everywhere.
  EXPECT_EQ(hash_of(picture(1, 1, kRgb, [](uint32_t, uint32_t, uint32_t c) { return c * 90; })), "0000000000000000");
}

TEST(Dhash, UniformPicturesHashToZero) {
  for (const auto& [w, h] : {std::pair{1280u, 720u}, {37u, 33u}, {3u, 500u}}) {
    EXPECT_EQ(hash_of(picture(w, h, kRgb, [](uint32_t, uint32_t, uint32_t c) { return 40 + c; })),
              "0000000000000000");
  }
}

// The box rule fed row by row must agree with the rule applied to the whole picture, also for
// ratios whose single-precision ranges overlap or leave rows out, and for boxes taller than the
// 257 rows that 16-bit sums hold and the 65,536 that 32-bit sums are trusted with.
TEST(BoxResize, RowByRowEqualsTheWholeRule) {
  for (const auto& [w, h] : {std::pair{100u, 50u}, {1280u, 720u}, {37u, 33u}, {36u, 32u}, {999u, 7u},
                            {7u, 999u}, {101u, 1013u}, {35u, 40u}, {5u, 3u}, {3u, 20000u}, {1u, 2100000u}}) {
    for (const Layout layout : {kGrey, kRgb, kRgba16}) {
      const auto img = picture(w, h, layout, [&](uint32_t x, uint32_t y, uint32_t c) {
        // Bright enough that tall boxes would overflow narrow sums.
        const uint32_t v = 255 - (x * 131 + y * 71 + c * 29 + x * y) % 7;
        return layout.bytes_per_sample == 2 ? v * 257 : v;
      });
      const image::Size size = image::fit_within(w, h, 36, 32);
      const auto whole = image::box_resize(img, size.width, size.height);
      image::BoxResizer rows(36, 32);
      ASSERT_TRUE(rows.begin(img.info()).has_value());
      for (uint32_t y = 0; y < h; ++y) rows.row(img.row(y));
      const auto streamed = rows.take();
      ASSERT_TRUE(streamed.has_value());
      ASSERT_EQ(streamed->info(), whole.info());
      EXPECT_EQ(std::memcmp(streamed->data(), whole.data(), whole.info().byte_size()), 0)
          << w << "x" << h << " channels " << int(layout.channels);
    }
  }
}

TEST(BoxResize, RangesAreTakenInSinglePrecision) {
  // Ranges whose ends land on an integer in exact arithmetic fall on either side of it in single
  // precision, and the rule follows single precision: 38 -> 36, column 17 (17.944445 and 19.0:
  // double precision says 19.000000000000004, one column more); 38 -> 24, column 11
  // (19.000002; double: 18.999999999999996, one column less); 40 -> 24, row 11.
  struct Case {
    uint32_t src, dst, i, start, end;
  };
  for (const Case& c : {Case{38, 36, 17, 18, 19}, Case{38, 24, 11, 18, 20}, Case{40, 24, 11, 19, 20},
                        Case{100, 36, 0, 0, 3}, Case{100, 36, 35, 98, 100}, Case{1000, 1, 0, 0, 1000}}) {
    const auto spans = image::detail::box_spans(c.src, c.dst);
    EXPECT_EQ(spans[c.i].start, c.start) << c.src << " -> " << c.dst << " #" << c.i;
    EXPECT_EQ(spans[c.i].end, c.end) << c.src << " -> " << c.dst << " #" << c.i;
  }
}

TEST(DhashSimilarity, ComparesParsedHashes) {
  struct Case {
    const char* a;
    const char* b;
    double percent;
    int distance;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"ffffffffffffffff", "0", 0, 64},
           {"ffffffffffffffff", "0000000000000000", 0, 64},
           {"0123456789abcdef", "0123456789ABCDEF", 100, 0},
           {"0123456789abcdef", "0123456789abcdee", 98.4375, 1},
           {"8000000000000000", "0000000000000001", 96.875, 2},
           {"+ff", "ff", 100, 0},
           {"ff", "", 87.5, 8},                          // empty: 0
           {"ff", "not hex", 87.5, 8},                   // unparsable: 0
           {"ff", "-1", 87.5, 8},                        // no sign but "+"
           {"ff", "+", 87.5, 8},
           {"f", "0000000000000000000f", 100, 0},        // leading zeros do not overflow
           {"ffffffffffffffff", "1ffffffffffffffff", 0, 64},  // 65 bits: 0
       }) {
    const Similarity s = dhash_similarity(c.a, c.b);
    EXPECT_EQ(s.percent, c.percent) << c.a << " / " << c.b;
    EXPECT_EQ(s.distance, c.distance) << c.a << " / " << c.b;
  }
}

TEST(ShotTimeFromName, ReadsTheNumberAfterTheLastAt) {
  const double kNone = -12345;
  struct Case {
    const char* path;
    double want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"/case/shots/clip@12.345.png", 12.345},
           {"/case/shots/clip@7.png", 7},
           {"clip@10.5.jpg", 10.5},
           {"a@b@3.25.png", 3.25},
           {"C:\\shots\\clip@2.5.png", 2.5},
           {"clip@12.345", 12},           // cut at the last point even without an extension
           {"clip@+4.png", 4},
           {"clip@-1.5.png", -1.5},
           {"clip@1e3.png", 1000},
           {"clip.png", kNone},           // no "@"
           {"clip@.png", kNone},          // nothing to read
           {"clip@1x.png", kNone},
           {"clip@ 1.png", kNone},
           {"clip@1.5.png/..", kNone},    // no file name
           {"/", kNone},
           {"", kNone},
       }) {
    const auto t = shot_time_from_name(c.path);
    if (c.want == kNone) {
      EXPECT_FALSE(t.has_value()) << c.path;
    } else {
      ASSERT_TRUE(t.has_value()) << c.path;
      EXPECT_DOUBLE_EQ(*t, c.want) << c.path;
    }
  }
}

}  // namespace
}  // namespace qm::dedup
