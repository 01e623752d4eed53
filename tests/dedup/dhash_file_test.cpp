// The hash of image files in every format, their decoder chosen by the extension alone.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "commands/dedup/dhash.h"
#include "dedup/hash_pictures.h"
#include "image/codecs.h"
#include "testkit/pictures.h"
#include "testkit/testkit.h"

namespace qm::dedup {
namespace {

using image::Layout;
using test::picture;

// The picture of the grey-weights test on white: few colours, so a GIF palette holds them.
image::Image colour_rows(Layout layout) {
  // The function passed here fills the pixels around the weighted ones. The hash tests pass noise
  // instead and expect the same kWeightsHash, so a flat 255 lowers the number of colours without
  // changing the expected hash.
  return test_pictures::weights_picture(layout, [](uint32_t, uint32_t) { return 255u; });
}

class DhashFile : public ::testing::Test {
 protected:
  // Returns the full path, so a table of cases can create its files while it is being built.
  std::string put(const std::string& name, const std::string& bytes) {
    test::write_file(m_dir.file(name), bytes);
    return m_dir.file(name);
  }
  test::TempDir m_dir;
};

TEST_F(DhashFile, EveryFormatGivesTheHashOfItsPixels) {
  const image::Image rgb = colour_rows(Layout{3, 1});
  // The GIF: the same picture through a palette of its colours.
  std::vector<GifColorType> palette;
  // The frame covers the whole 36 x 32 picture, and the loops below must append its indices row by
  // row, left to right.
  test::GifFrame frame{0, 0, 36, 32};
  for (uint32_t y = 0; y < 32; ++y) {
    for (uint32_t x = 0; x < 36; ++x) {
      const GifColorType c{static_cast<GifByteType>(test::sample_at(rgb, x, y, 0)),
                           static_cast<GifByteType>(test::sample_at(rgb, x, y, 1)),
                           static_cast<GifByteType>(test::sample_at(rgb, x, y, 2))};
      // A linear search for the colour. If it is not found, i equals the old palette size, which
      // is exactly the index push_back then gives it: the first pixel finds an empty palette and
      // gets index 0.
      size_t i = 0;
      while (i < palette.size() && (palette[i].Red != c.Red || palette[i].Green != c.Green || palette[i].Blue != c.Blue))
        ++i;
      if (i == palette.size()) palette.push_back(c);
      // The cast to one byte holds only while the picture has at most 256 colours.
      frame.indices.push_back(static_cast<uint8_t>(i));
    }
  }
  // write_tiff takes a path rather than returning bytes, so this file is written ahead of the
  // table, which only names it.
  test::write_tiff(m_dir.file("t.tiff"), rgb);
  // JPEG: 72 x 64 grey in flat 8 x 8 blocks (exact at quality 100). The sampled 2 x 2 boxes lie
  // in block columns 0 to 8, of 200 150 150 100 120 60 60 30 0: 1 0 1 0 1 0 1 1 = 0xab.
  const image::Image blocks = picture(72, 64, Layout{1, 1}, [](uint32_t x, uint32_t, uint32_t) {
    static constexpr uint32_t kBlock[9] = {200, 150, 150, 100, 120, 60, 60, 30, 0};
    // x stays below 72, so x / 8 runs from 0 to 8 and fits the nine entries. y plays no part,
    // which is why the expected hash repeats ab eight times.
    return kBlock[x / 8];
  });
  // w and h are the size of the source picture, not of the thumbnail: the JPEG cases expect 72 x
  // 64.
  struct Case {
    std::string path;
    const char* hash;
    uint32_t w, h;
  };
  // The GIF has a second frame filled with palette index 0. That flat frame alone would hash to
  // zeros, so expecting kWeightsHash pins the hash to the first frame.
  const std::vector<Case> cases = {
      {put("a.png", test::png_bytes(rgb)), test_pictures::kWeightsHash, 36, 32},
      {put("b.PNG", test::png_bytes(colour_rows(Layout{4, 1}), true)), test_pictures::kWeightsHash, 36, 32},
      {put("c.webp", test::webp_bytes(rgb)), test_pictures::kWeightsHash, 36, 32},
      {put("d.bmp", test::bmp_bytes(rgb)), test_pictures::kWeightsHash, 36, 32},
      {put("e.gif", test::gif_bytes(36, 32, palette, {frame, {0, 0, 36, 32, std::vector<uint8_t>(36 * 32, 0)}})),
       test_pictures::kWeightsHash, 36, 32},
      {m_dir.file("t.tiff"), test_pictures::kWeightsHash, 36, 32},
      {put("f.jpg", test::jpeg_bytes(blocks)), "abababababababab", 72, 64},
      {put("g.jpeg", test::jpeg_bytes(blocks)), "abababababababab", 72, 64},
  };
  for (const Case& c : cases) {
    const auto got = dhash_file(c.path);
    ASSERT_TRUE(got.has_value()) << c.path << ": " << app_error_debug(got.error());
    EXPECT_EQ(got->hex, c.hash) << c.path;
    EXPECT_EQ(got->width, c.w) << c.path;
    EXPECT_EQ(got->height, c.h) << c.path;
  }
}

TEST_F(DhashFile, SixteenBitPngKeepsItsSamples) {
  // Grey and RGBA at two bytes a sample must both give the hash that the in-memory test expects of
  // the same pictures.
  for (const Layout layout : {Layout{1, 2}, Layout{4, 2}}) {
    const auto got = dhash_file(put("deep.png", test::png_bytes(test_pictures::deep_picture(layout))));
    ASSERT_TRUE(got.has_value()) << app_error_debug(got.error());
    EXPECT_EQ(got->hex, test_pictures::kDeepHash);
  }
}

// A picture decoded by libpng alone, whole.
struct LibpngPicture final : image::RowSink {
  image::Image img;
  // The next row to fill. begin does not reset it, so each decode needs a new LibpngPicture.
  uint32_t y = 0;
  // An allocation failure goes back to the decoder as its error. On success img has the layout
  // that row copies into, so begin must come before the first row.
  std::expected<void, image::Error> begin(const image::Info& info) override {
    auto a = image::Image::allocate(info);
    if (!a) return std::unexpected(a.error());
    img = std::move(*a);
    return {};
  }
  void row(const uint8_t* samples) override { std::memcpy(img.row(y++), samples, img.info().row_bytes()); }
};

TEST_F(DhashFile, PngHashesAreThoseOfLibpngsPixels) {
  // Shots of several sizes, layouts and filters; smooth parts and busy ones, so that neighbouring
  // blocks differ by little and by much.
  struct Case {
    uint32_t w, h;
    Layout layout;
    int filters;
  };
  const Case cases[] = {{1920, 1080, Layout{3, 1}, 0},           {1366, 768, Layout{4, 1}, PNG_FILTER_PAETH},
                        {800, 1280, Layout{1, 1}, PNG_FILTER_AVG}, {640, 480, Layout{2, 1}, PNG_FILTER_SUB},
                        {333, 999, Layout{3, 2}, PNG_ALL_FILTERS}, {1000, 30, Layout{4, 2}, PNG_FILTER_UP}};
  for (const Case& c : cases) {
    const image::Image img = picture(c.w, c.h, c.layout, [&](uint32_t x, uint32_t y, uint32_t ch) -> uint32_t {
      // A ramp in both directions, shifted by 40 per channel. For 1920 x 1080 at x 960, y 540,
      // channel 1: 127 + 64 + 40 = 231.
      const uint32_t smooth = (x * 255 / c.w + y * 128 / c.h + ch * 40) % 256;
      // Tiles of 64 x 48 pixels; those whose column and row numbers add up to a multiple of three
      // are busy. The pixel at 960, 540 is in tile 15, 11, and 26 % 3 = 2, so it stays smooth.
      const uint32_t v = (x / 64 + y / 48) % 3 == 0 ? (x * 7919 + y * 104729 + ch * 31) % 256 : smooth;
      // v * 257 repeats v in both bytes, and x % 200 then makes the low byte differ: v = 10 at x =
      // 5 gives 0x0a0a + 5 = 0x0a0f.
      return c.layout.bytes_per_sample == 2 ? v * 257 + (x % 200) : v;
    });
    const std::string png = test::png_bytes(img, false, c.filters);
    const auto got = dhash_file(put("shot.png", png));
    ASSERT_TRUE(got.has_value()) << app_error_debug(got.error());
    LibpngPicture plain;
    ASSERT_TRUE(image::detail::decode_png_libpng(std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size()),
                                                 plain, {}));
    // The reference hashes the full-size pixels, so any difference comes from the way dhash_file
    // reads or shrinks the PNG.
    EXPECT_EQ(got->hex, hash_hex(dhash_of_image(plain.img))) << c.w << "x" << c.h;
  }
}

TEST_F(DhashFile, FailuresNameTheFileAndTheDecodersText) {
  const image::Image rgb = colour_rows(Layout{3, 1});
  struct Case {
    std::string path;
    std::string detail;
  };
  // The first two files hold valid pictures under another format's extension, and the message
  // comes from the decoder the name chose. The 60 bytes of cut.png still include the signature and
  // the header chunk (8 + 25 bytes), so the failure comes later than the signature check.
  // missing.png is never written.
  for (const Case& c : std::initializer_list<Case>{
           {put("jpeg.png", test::jpeg_bytes(rgb)), "无法解码图片: not a PNG file (no PNG signature)"},
           {put("png.bmp", test::png_bytes(rgb)), "无法解码图片: not a BMP file (no BM signature)"},
           {put("png.txt", test::png_bytes(rgb)), "无法解码图片: no decoder for this file name's extension"},
           {put("cut.png", test::png_bytes(rgb).substr(0, 60)),
            "无法解码图片: PNG: the file ends before the picture does"},
           {m_dir.file("missing.png"), "无法解码图片: No such file or directory (os error 2)"},
       }) {
    const auto got = dhash_file(c.path);
    ASSERT_FALSE(got.has_value()) << c.path;
    // The path travels in the error's parameters and the decoder's text in its detail, so the two
    // are compared as separate parts of one AppError.
    EXPECT_EQ(got.error(), (AppError{"DEDUP.DECODE_FAILED", json{{"path", c.path}}, c.detail}));
  }
}

}  // namespace
}  // namespace qm::dedup
