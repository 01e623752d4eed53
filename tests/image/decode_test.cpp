// The decoders: every format and sample layout read back exactly as written, the decoder chosen
// by the caller never reading another format, damaged files and declared sizes past the limit
// refused as error values before any pixel buffer exists.
#include "image/decode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "image/format.h"
#include "image/header.h"
#include "testkit/pictures.h"
#include "testkit/testkit.h"

namespace qm::image {
namespace {

using test::picture;
using test::sample_at;

constexpr Layout kGrey{1, 1}, kGreyAlpha{2, 1}, kRgb{3, 1}, kRgba{4, 1}, kGrey16{1, 2}, kGreyAlpha16{2, 2},
    kRgb16{3, 2}, kRgba16{4, 2};

// Every sample different from its neighbours, 16-bit ones using both bytes.
Image pattern(uint32_t w, uint32_t h, Layout layout) {
  return picture(w, h, layout, [&](uint32_t x, uint32_t y, uint32_t c) {
    const uint32_t v = (x * 53 + y * 97 + c * 71 + x * y * 3) % 256;
    return layout.bytes_per_sample == 2 ? v * 251 + c : v;
  });
}

bool same_pixels(const Image& a, const Image& b) {
  return a.info() == b.info() && std::memcmp(a.data(), b.data(), a.info().byte_size()) == 0;
}

std::string describe(const std::expected<Image, Error>& r) {
  if (r) return std::to_string(r->width()) + "x" + std::to_string(r->height());
  return r.error().message;
}

TEST(Decode, LosslessFormatsGiveBackEverySample) {
  struct Case {
    const char* name;
    Format format;
    Layout layout;
    std::function<std::string(const Image&)> encode;
  };
  const auto png = [](const Image& i) { return test::png_bytes(i); };
  const auto png_interlaced = [](const Image& i) { return test::png_bytes(i, true); };
  const auto webp = [](const Image& i) { return test::webp_bytes(i); };
  const std::vector<Case> cases = {
      {"png grey", Format::Png, kGrey, png},
      {"png grey+alpha", Format::Png, kGreyAlpha, png},
      {"png rgb", Format::Png, kRgb, png},
      {"png rgba", Format::Png, kRgba, png},
      {"png grey 16", Format::Png, kGrey16, png},
      {"png grey+alpha 16", Format::Png, kGreyAlpha16, png},
      {"png rgb 16", Format::Png, kRgb16, png},
      {"png rgba 16", Format::Png, kRgba16, png},
      {"png interlaced rgb", Format::Png, kRgb, png_interlaced},
      {"png interlaced rgba 16", Format::Png, kRgba16, png_interlaced},
      {"webp lossless rgb", Format::Webp, kRgb, webp},
      {"webp lossless rgba", Format::Webp, kRgba, webp},
      {"bmp 24", Format::Bmp, kRgb, test::bmp_bytes},
      {"bmp 32", Format::Bmp, kRgba, test::bmp_bytes},
  };
  for (const Case& c : cases) {
    const Image src = pattern(23, 17, c.layout);
    const std::string bytes = c.encode(src);
    const auto got = decode(as_bytes(bytes), c.format);
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message;
    EXPECT_TRUE(same_pixels(*got, src)) << c.name;
  }
  // TIFF through a file, as libtiff writes it.
  test::TempDir dir;
  const Image src = pattern(23, 17, kRgb);
  test::write_tiff(dir.file("a.tif"), src);
  const auto got = decode(as_bytes(test::read_file_or_empty(dir.file("a.tif"))), Format::Tiff);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_TRUE(same_pixels(*got, src));
}

TEST(Decode, PalettesAndLowBitGreyAreExpanded) {
  // Grey at 2 bits is scaled to 8 (0, 85, 170, 255).
  const auto grey2 = test::png_packed_bytes(5, 2, PNG_COLOR_TYPE_GRAY, 2, [](uint32_t x, uint32_t) { return x % 4; });
  const auto g = decode(as_bytes(grey2), Format::Png);
  ASSERT_TRUE(g.has_value()) << g.error().message;
  EXPECT_EQ(g->layout(), kGrey);
  for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(sample_at(*g, x, 1, 0), (x % 4) * 85) << x;

  // A 4-bit palette becomes RGB; with a tRNS entry it becomes RGBA, untouched entries opaque.
  const std::vector<png_color> palette = {{10, 20, 30}, {200, 100, 0}, {1, 2, 3}};
  const auto index = [](uint32_t x, uint32_t y) { return static_cast<uint8_t>((x + y) % 3); };
  const auto rgb = decode(as_bytes(test::png_packed_bytes(7, 3, PNG_COLOR_TYPE_PALETTE, 4, index, palette)),
                          Format::Png);
  ASSERT_TRUE(rgb.has_value()) << rgb.error().message;
  EXPECT_EQ(rgb->layout(), kRgb);
  EXPECT_EQ(sample_at(*rgb, 1, 0, 0), 200u);
  EXPECT_EQ(sample_at(*rgb, 2, 1, 2), 30u);
  const auto rgba = decode(
      as_bytes(test::png_packed_bytes(7, 3, PNG_COLOR_TYPE_PALETTE, 8, index, palette, {0, 128})), Format::Png);
  ASSERT_TRUE(rgba.has_value()) << rgba.error().message;
  EXPECT_EQ(rgba->layout(), kRgba);
  EXPECT_EQ(sample_at(*rgba, 0, 0, 3), 0u);
  EXPECT_EQ(sample_at(*rgba, 0, 0, 0), 10u);  // a transparent pixel keeps its colour
  EXPECT_EQ(sample_at(*rgba, 1, 0, 3), 128u);
  EXPECT_EQ(sample_at(*rgba, 2, 0, 3), 255u);
}

TEST(Decode, JpegGreyRgbAndCmyk) {
  // Flat 8 x 8 blocks at quality 100 come back exactly in grey; colour within rounding.
  const Image grey = picture(32, 16, kGrey, [](uint32_t x, uint32_t y, uint32_t) { return (x / 8) * 60 + (y / 8) * 7; });
  const auto g = decode(as_bytes(test::jpeg_bytes(grey)), Format::Jpeg);
  ASSERT_TRUE(g.has_value()) << g.error().message;
  EXPECT_TRUE(same_pixels(*g, grey));

  const Image rgb = picture(32, 16, kRgb, [](uint32_t x, uint32_t, uint32_t c) { return (x / 8) * 50 + c * 30; });
  const auto r = decode(as_bytes(test::jpeg_bytes(rgb)), Format::Jpeg);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->layout(), kRgb);
  for (uint32_t x = 0; x < 32; x += 5)
    for (uint32_t c = 0; c < 3; ++c) EXPECT_NEAR(sample_at(*r, x, 3, c), sample_at(rgb, x, 3, c), 2) << x;

  // CMYK with the Adobe marker holds inverted inks (255 = none): C 255, M 0, Y 255, K 255 is
  // red 255, green 0, blue 255 after multiplying by K.
  const Image cmyk = picture(16, 8, kRgba, [](uint32_t, uint32_t, uint32_t c) { return c == 1 ? 0u : 255u; });
  const auto m = decode(as_bytes(test::jpeg_bytes(cmyk)), Format::Jpeg);
  ASSERT_TRUE(m.has_value()) << m.error().message;
  EXPECT_EQ(m->layout(), kRgb);
  EXPECT_NEAR(sample_at(*m, 5, 5, 0), 255, 2);
  EXPECT_NEAR(sample_at(*m, 5, 5, 1), 0, 2);
  EXPECT_NEAR(sample_at(*m, 5, 5, 2), 255, 2);
}

TEST(Decode, GifGivesItsFirstFrameOnTheScreen) {
  const std::vector<GifColorType> palette = {{0, 0, 0}, {250, 0, 0}, {0, 250, 0}, {0, 0, 250}, {9, 8, 7}};
  // Frame 1: 4 x 3 at (2, 1) on a 7 x 5 screen, interlaced, index 4 transparent. Frame 2 covers
  // everything in blue and must not show.
  test::GifFrame first{2, 1, 4, 3, {}, 4, true};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) first.indices.push_back(static_cast<uint8_t>(x == 3 && y == 1 ? 4 : 1 + y));
  test::GifFrame second{0, 0, 7, 5, std::vector<uint8_t>(35, 3)};
  const auto got = decode(as_bytes(test::gif_bytes(7, 5, palette, {first, second})), Format::Gif);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got->info(), (Info{7, 5, kRgba}));
  const auto px = [&](uint32_t x, uint32_t y) {
    return std::array<uint32_t, 4>{sample_at(*got, x, y, 0), sample_at(*got, x, y, 1), sample_at(*got, x, y, 2),
                                   sample_at(*got, x, y, 3)};
  };
  EXPECT_EQ(px(0, 0), (std::array<uint32_t, 4>{0, 0, 0, 0}));      // outside the frame
  EXPECT_EQ(px(2, 1), (std::array<uint32_t, 4>{250, 0, 0, 255}));  // frame row 0
  EXPECT_EQ(px(3, 2), (std::array<uint32_t, 4>{0, 250, 0, 255}));  // frame row 1 (second pass)
  EXPECT_EQ(px(5, 3), (std::array<uint32_t, 4>{0, 0, 250, 255}));  // frame row 2
  EXPECT_EQ(px(5, 2), (std::array<uint32_t, 4>{9, 8, 7, 0}));      // transparent: colour kept
  EXPECT_EQ(px(6, 4), (std::array<uint32_t, 4>{0, 0, 0, 0}));
}

TEST(Decode, AnimatedWebpGivesItsFirstFrame) {
  test::TempDir dir;
  const std::string cmd =
      "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i color=c=red:s=16x8:r=1:d=1 -f lavfi -i "
      "color=c=blue:s=16x8:r=1:d=1 -filter_complex '[0][1]concat=n=2,format=rgba' -c:v libwebp_anim -lossless 1 "
      "-loop 0 '" + dir.file("anim.webp") + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const auto got = decode(as_bytes(test::read_file_or_empty(dir.file("anim.webp"))), Format::Webp);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got->info(), (Info{16, 8, kRgba}));
  EXPECT_NEAR(sample_at(*got, 8, 4, 0), 255, 3);  // red, not the blue of frame 2
  EXPECT_NEAR(sample_at(*got, 8, 4, 2), 0, 3);
}

// The bytes of one small picture in each format.
std::vector<std::pair<Format, std::string>> one_of_each() {
  const Image rgb = pattern(40, 30, kRgb);
  return {{Format::Png, test::png_bytes(rgb)},
          {Format::Jpeg, test::jpeg_bytes(rgb)},
          {Format::Webp, test::webp_bytes(rgb, false)},
          {Format::Gif, test::gif_bytes(4, 2, {{1, 2, 3}, {4, 5, 6}}, {{0, 0, 4, 2, {0, 1, 1, 0, 1, 0, 0, 1}}})},
          {Format::Bmp, test::bmp_bytes(rgb)}};
}

TEST(Decode, EachDecoderReadsOnlyItsOwnFormat) {
  // What the extension names is what decodes: a PNG named .bmp is no BMP, even though the BMP
  // library would read a PNG.
  for (const auto& [written, bytes] : one_of_each()) {
    for (const Format asked : {Format::Png, Format::Jpeg, Format::Webp, Format::Gif, Format::Bmp, Format::Tiff}) {
      const auto got = decode(as_bytes(bytes), asked);
      EXPECT_EQ(got.has_value(), asked == written) << format_name(written) << " read as " << format_name(asked)
                                                   << ": " << describe(got);
      if (!got) {
        EXPECT_EQ(got.error().kind, Error::Kind::Corrupt) << got.error().message;
      }
    }
  }
}

TEST(Decode, DamagedFilesAreErrorValues) {
  for (const auto& [format, bytes] : one_of_each()) {
    for (const size_t keep : {size_t{0}, size_t{1}, size_t{10}, bytes.size() / 3}) {
      const auto got = decode(as_bytes(bytes.substr(0, keep)), format);
      // A JPEG cut short decodes as far as its data goes, as every viewer shows it; the others fail.
      if (format == Format::Jpeg && keep > bytes.size() / 4) continue;
      EXPECT_FALSE(got.has_value()) << format_name(format) << " cut to " << keep;
    }
    // Garbage in place of the data after the header.
    std::string noisy = bytes;
    for (size_t i = noisy.size() / 4; i < noisy.size(); ++i) noisy[i] = static_cast<char>(i * 131 + 7);
    (void)decode(as_bytes(noisy), format);  // any outcome but the end of the process
  }
}

// A JPEG whose data ends early or whose coded data is corrupt decodes with made-up rows, which a
// caller that re-encodes it must not take for the picture.
TEST(Decode, DamagedJpegsAreRefusedWhenTheCallerAsks) {
  const std::string jpeg = test::jpeg_bytes(pattern(64, 48, kRgb), 90);
  DecodeLimits strict;
  strict.refuse_damaged = true;
  std::string marker_in_scan = jpeg;
  const size_t sos = jpeg.find("\xFF\xDA");
  ASSERT_NE(sos, std::string::npos);
  marker_in_scan[(sos + jpeg.size()) / 2] = '\xFF';
  marker_in_scan[(sos + jpeg.size()) / 2 + 1] = '\xD3';
  const struct {
    const char* name;
    std::string bytes;
    const char* message;
  } damaged[] = {
      {"cut to a third", jpeg.substr(0, jpeg.size() / 3), "Premature end of JPEG file"},
      {"a marker inside the scan", marker_in_scan, "Corrupt JPEG data"},
  };
  for (const auto& c : damaged) {
    EXPECT_TRUE(decode(as_bytes(c.bytes), Format::Jpeg).has_value()) << c.name << ": the default keeps the fill";
    const auto got = decode(as_bytes(c.bytes), Format::Jpeg, strict);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error().kind, Error::Kind::Corrupt) << c.name;
    EXPECT_NE(got.error().message.find(c.message), std::string::npos) << got.error().message;
  }
  // Whole pictures pass, also one with stray bytes before its end marker (no row is missing).
  EXPECT_TRUE(decode(as_bytes(jpeg), Format::Jpeg, strict).has_value());
  const std::string padded = jpeg.substr(0, jpeg.size() - 2) + std::string(3, '\0') + "\xFF\xD9";
  EXPECT_TRUE(decode(as_bytes(padded), Format::Jpeg, strict).has_value()) << describe(decode(as_bytes(padded), Format::Jpeg, strict));
}

// Header fields rewritten to a size past the limit: refused with TooLarge before the pixels are
// read. The buffers such sizes need (up to 2^65 bytes) could not even be asked for.
TEST(Decode, DeclaredSizesPastTheLimitAreRefusedFromTheHeader) {
  const Image rgb = pattern(16, 16, kRgb);
  const auto be32 = [](std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
  };
  const auto le16 = [](std::string& s, size_t at, uint16_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
  };
  const auto le32 = [](std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
  };
  // PNG: IHDR width and height (its CRC written anew).
  const auto png_sized = [&](uint32_t w, uint32_t h, const Image& img) {
    std::string s = test::png_bytes(img);
    be32(s, 16, w);
    be32(s, 20, h);
    be32(s, 29, test::png_crc(s.substr(12, 17)));
    return s;
  };
  // JPEG: the height and width of the first SOF0 segment.
  std::string jpeg = test::jpeg_bytes(rgb);
  const size_t sof = jpeg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  jpeg[sof + 5] = jpeg[sof + 7] = static_cast<char>(0xFF);
  jpeg[sof + 6] = jpeg[sof + 8] = static_cast<char>(0xDC);  // 65500 x 65500 RGB
  // WebP (lossy, simple format): the 14-bit sizes of the VP8 frame header.
  std::string webp = test::webp_bytes(rgb, false);
  ASSERT_EQ(webp.substr(12, 4), "VP8 ");
  le16(webp, 26, 0x3FFF);
  le16(webp, 28, 0x3FFF);  // 16383 x 16383 RGB
  // GIF: the logical screen.
  std::string gif = test::gif_bytes(4, 2, {{1, 2, 3}, {4, 5, 6}}, {{0, 0, 4, 2, {0, 1, 1, 0, 1, 0, 0, 1}}});
  le16(gif, 6, 0xFFFF);
  le16(gif, 8, 0xFFFF);
  // BMP: width and height of the info header.
  std::string bmp = test::bmp_bytes(rgb);
  le32(bmp, 18, 40000);
  le32(bmp, 22, 40000);

  const struct {
    const char* name;
    Format format;
    std::string bytes;
    uint32_t w, h;
  } cases[] = {
      {"png 2^31-1 square rgba 16", Format::Png, png_sized(0x7FFFFFFF, 0x7FFFFFFF, pattern(2, 2, kRgba16)), 0x7FFFFFFF, 0x7FFFFFFF},
      {"png one byte past", Format::Png, png_sized(16385, 8192, pattern(2, 2, kRgba)), 16385, 8192},
      {"jpeg", Format::Jpeg, jpeg, 65500, 65500},
      {"webp", Format::Webp, webp, 16383, 16383},
      {"gif", Format::Gif, gif, 65535, 65535},
      {"bmp", Format::Bmp, bmp, 40000, 40000},
  };
  for (const auto& c : cases) {
    // The header still gives the size: a picture too large to decode is not one without a size.
    const auto size = image_size_from_header(c.bytes);
    ASSERT_TRUE(size.has_value()) << c.name << ": " << size.error();
    EXPECT_EQ(size->width, c.w) << c.name;
    EXPECT_EQ(size->height, c.h) << c.name;
    const auto got = decode(as_bytes(c.bytes), c.format);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error().kind, Error::Kind::TooLarge) << c.name << ": " << got.error().message;
    EXPECT_NE(got.error().message.find("above the limit of 536870912"), std::string::npos) << got.error().message;
  }
  // Exactly at the limit the header passes; this file then ends without its pixels.
  const auto at_limit = decode(as_bytes(png_sized(16384, 8192, pattern(2, 2, kRgba))), Format::Png);
  ASSERT_FALSE(at_limit.has_value());
  EXPECT_EQ(at_limit.error().kind, Error::Kind::Corrupt) << at_limit.error().message;
  // A caller's own limit is the one applied.
  const auto small = decode(as_bytes(test::png_bytes(rgb)), Format::Png, DecodeLimits{16 * 16 * 3 - 1});
  ASSERT_FALSE(small.has_value());
  EXPECT_EQ(small.error().kind, Error::Kind::TooLarge);
}

TEST(ReadImageFile, ReadsOnlyRegularFiles) {
  test::TempDir dir;
  test::write_file(dir.file("a.png"), "bytes");
  EXPECT_EQ(read_image_file(dir.file("a.png")).value_or(""), "bytes");
  ASSERT_EQ(mkfifo(dir.file("pipe.png").c_str(), 0600), 0);
  mkdir(dir.file("d.png").c_str(), 0700);
  struct Case {
    std::string path;
    std::string message;
  };
  for (const Case& c : {Case{dir.file("pipe.png"), "not a regular file"}, Case{dir.file("d.png"), "not a regular file"},
                        Case{dir.file("none.png"), "No such file or directory (os error 2)"},
                        Case{dir.file("a.png") + std::string(1, '\0') + "x", "Invalid argument (os error 22)"}}) {
    const auto got = read_image_file(c.path);
    ASSERT_FALSE(got.has_value()) << c.path;
    EXPECT_EQ(got.error().kind, Error::Kind::Read);
    EXPECT_EQ(got.error().message, c.message);
  }
}

TEST(Format, ChosenByTheExtensionOfTheLastComponent) {
  struct Case {
    const char* path;
    std::optional<Format> want;
  };
  for (const Case& c : std::initializer_list<Case>{{"a.PNG", Format::Png},
                                                   {"/x.y/b.JpEg", Format::Jpeg},
                                                   {"c.jpg", Format::Jpeg},
                                                   {"d.webp", Format::Webp},
                                                   {"e.gif", Format::Gif},
                                                   {"f.bmp", Format::Bmp},
                                                   {"g.tif", Format::Tiff},
                                                   {"C:\\dir.png\\h.tiff", Format::Tiff},
                                                   {".png", std::nullopt},
                                                   {"dir.png/file", std::nullopt},
                                                   {"a.png.txt", std::nullopt},
                                                   {"noext", std::nullopt}}) {
    EXPECT_EQ(format_from_extension(c.path), c.want) << c.path;
  }
}

}  // namespace
}  // namespace qm::image
