// The encoders, conversions, Lanczos resizing and metadata traits of src/image, checked on the
// bytes they write and the pixels they give.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <numbers>

#include "image/colour.h"
#include "image/convert.h"
#include "image/decode.h"
#include "image/jpeg_encode.h"
#include "image/lanczos.h"
#include "image/traits.h"
#include "image/webp_encode.h"
#include "testkit/pictures.h"
#include "testkit/testkit.h"

namespace qm::image {
namespace {

using test::picture;
using test::sample_at;

// Feeds small pictures made from formulas through the encoders, converters, resizer and metadata
// readers, and checks the results against something worked out separately. JPEG output is held
// against the cjpeg program, which must be installed, by way of a segment splitter and a temporary
// folder. Resizing is held against a slow second implementation in this code, and colour against
// profiles built with lcms2. Files with metadata are put together by splicing hand-made segments
// into a plain JPEG. The formulas are fixed, so a failure repeats with the same pixels.
Image gradient_rgb(uint32_t w, uint32_t h) {
  return picture(w, h, Layout{3, 1}, [&](uint32_t x, uint32_t y, uint32_t c) { return (x * 255 / w + y * 3 + c * 40) % 256; });
}

// The markers of a JPEG up to its scan: marker byte → segment bodies.
std::multimap<uint8_t, std::string> jpeg_segments(const std::string& b) {
  // A multimap, because a marker such as DQT or APP2 may occur more than once in a file.
  std::multimap<uint8_t, std::string> out;
  // The start marker is two bytes and carries no length, so the walk begins after it.
  size_t pos = 2;
  while (pos + 4 <= b.size() && static_cast<uint8_t>(b[pos]) == 0xFF) {
    const auto m = static_cast<uint8_t>(b[pos + 1]);
    // The length is big-endian and counts its own two bytes. For FF DB 00 43 it is 67: the body is
    // 65 bytes and the next marker stands 69 bytes further on.
    const size_t len = (static_cast<uint8_t>(b[pos + 2]) << 8) | static_cast<uint8_t>(b[pos + 3]);
    out.emplace(m, b.substr(pos + 4, len - 2));
    // Compressed data follows the scan header, and it is not made of segments with lengths.
    if (m == 0xDA) break;
    pos += 2 + len;
  }
  return out;
}

std::string dqt_of(const std::string& jpeg) {
  std::string all;
  const auto segments = jpeg_segments(jpeg);
  // Equal keys keep the order of insertion, so the bodies are joined in file order. The result is
  // the same whether an encoder writes its tables in one segment or in several.
  for (auto [it, end] = segments.equal_range(0xDB); it != end; ++it) all += it->second;
  return all;
}

std::string run_cjpeg(const Image& rgb, int quality, const std::string& dir, const std::string& extra = "") {
  const std::string ppm = dir + "/in.ppm", out = dir + "/out.jpg";
  {
    // The block closes the stream, so the picture is fully on disk before cjpeg opens it.
    std::ofstream f(ppm, std::ios::binary);
    // The header of a binary PPM; a maximum of 255 means one byte per sample, so the picture must
    // be RGB with 8 bits, whose rows can be written as they lie in memory.
    f << "P6\n" << rgb.width() << " " << rgb.height() << "\n255\n";
    f.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.info().byte_size()));
  }
  // Sampling 1x1 for the three components keeps colour at full resolution. -baseline holds table
  // entries to 8 bits, which matters at low qualities, where scaling would take them past 255.
  const std::string cmd = "cjpeg -quality " + std::to_string(quality) + " -sample 1x1,1x1,1x1 -baseline " + extra +
                          " -outfile " + out + " " + ppm;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream f(out, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The pair is the quality asked for and the quality it must act as: 0 is raised to 1 and 255
// lowered to 100, while values from 1 to 100 stay as they are.
class JpegQuality : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(JpegQuality, BaselineSampledOneByOneWithTheReferenceTablesAndNoMetadata) {
  const auto [quality, effective] = GetParam();
  const Image rgb = gradient_rgb(24, 16);
  auto jpeg = encode_jpeg(rgb, quality);
  ASSERT_TRUE(jpeg) << jpeg.error();
  const auto seg = jpeg_segments(*jpeg);
  ASSERT_EQ(seg.count(0xC0), 1u) << "baseline frame";
  // C1 and C2 would be extended and progressive frames; E1 and E2 are the segments that carry Exif
  // and colour profiles.
  for (uint8_t m : {0xC1, 0xC2, 0xE1, 0xE2}) EXPECT_EQ(seg.count(m), 0u) << "marker " << int{m};
  ASSERT_EQ(seg.count(0xE0), 1u);
  // The length is given because the identifier ends in a zero byte, which a plain literal would
  // lose.
  EXPECT_EQ(seg.find(0xE0)->second.substr(0, 5), std::string("JFIF\0", 5));
  // The frame body holds one byte of precision, two of height, two of width, then the component
  // count at index 5. Three bytes per component follow from index 6, and the middle one is the
  // sampling: indices 7, 10 and 13, where 0x11 means 1x1.
  const std::string& sof = seg.find(0xC0)->second;
  ASSERT_EQ(static_cast<uint8_t>(sof[5]), 3) << "three components";
  for (int c = 0; c < 3; ++c) EXPECT_EQ(static_cast<uint8_t>(sof[6 + c * 3 + 1]), 0x11) << "component " << c;
  test::TempDir dir;
  // Only the quantisation tables are compared here. They depend on the quality and not on the
  // picture, so they show which quality was really used.
  EXPECT_EQ(dqt_of(*jpeg), dqt_of(run_cjpeg(rgb, effective, dir.path())));
}

INSTANTIATE_TEST_SUITE_P(Qualities, JpegQuality,
                         ::testing::Values(std::pair{0, 1}, std::pair{1, 1}, std::pair{25, 25}, std::pair{40, 40},
                                           std::pair{50, 50}, std::pair{60, 60}, std::pair{80, 80},
                                           std::pair{100, 100}, std::pair{255, 100}));

// The same quantisation and pixels as the reference encoder, with Huffman tables made for the
// picture: the file is cjpeg's with -optimize byte for byte, and smaller than with the example tables.
TEST(JpegEncode, HuffmanTablesAreMadeForThePicture) {
  // A smooth slope with noise of 0 to 22 on top, so that the picture has its own symbol counts and
  // fitted Huffman tables pay off.
  const Image photo = picture(96, 64, Layout{3, 1}, [](uint32_t x, uint32_t y, uint32_t c) {
    return (x * 2 + y * 3 + c * 40 + ((x * 73856093u) ^ (y * 19349663u) ^ (c * 83492791u)) % 23u) % 256;
  });
  test::TempDir dir;
  auto ours = encode_jpeg(photo, 75);
  ASSERT_TRUE(ours) << ours.error();
  // Equality of the whole file takes in header, tables and scan, so it is the strictest check of
  // the encoder's settings.
  EXPECT_EQ(*ours, run_cjpeg(photo, 75, dir.path(), "-optimize"));
  EXPECT_LT(ours->size(), run_cjpeg(photo, 75, dir.path()).size());
}

TEST(JpegEncode, RefusesWhatItCannotWrite) {
  EXPECT_FALSE(encode_jpeg(picture(2, 2, Layout{4, 1}, [](auto...) { return 1u; }), 80)) << "RGBA";
  // The frame header stores each side in 16 bits. One row keeps the picture small, so the refusal
  // comes from the width and not from the amount of memory.
  EXPECT_FALSE(encode_jpeg(Image::allocate(Info{70000, 1, Layout{3, 1}}).value(), 80)) << "side past 65535";
}

TEST(WebpEncode, OneLosslessChunkKeepingEverySample) {
  // The transparent pixel's colour survives too.
  const Image rgba = picture(5, 4, Layout{4, 1}, [](uint32_t x, uint32_t y, uint32_t c) {
    return c == 3 ? (x == 0 ? 0u : 255u - y * 20) : (x * 50 + y * 7 + c * 30) % 256;
  });
  auto webp = encode_webp_lossless(rgba);
  ASSERT_TRUE(webp) << webp.error();
  const std::string& b = *webp;
  ASSERT_GE(b.size(), 20u);
  // Put together byte by byte, so the result does not depend on the byte order of the machine.
  const auto le32 = [&](size_t at) {
    return uint32_t{static_cast<uint8_t>(b[at])} | uint32_t{static_cast<uint8_t>(b[at + 1])} << 8 |
           uint32_t{static_cast<uint8_t>(b[at + 2])} << 16 | uint32_t{static_cast<uint8_t>(b[at + 3])} << 24;
  };
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  // The RIFF size leaves out the first 8 bytes, the tag and the size itself.
  EXPECT_EQ(le32(4), b.size() - 8);
  EXPECT_EQ(b.substr(8, 8), "WEBPVP8L");
  // The chunk's data starts at 20 and is padded to an even length: 37 bytes of data would make a
  // file of 20 + 37 + 1 = 58.
  EXPECT_EQ(20 + le32(16) + (le32(16) & 1), b.size()) << "one chunk fills the file";
  auto back = decode(as_bytes(b), Format::Webp);
  ASSERT_TRUE(back) << back.error().message;
  ASSERT_EQ(back->layout(), (Layout{4, 1}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back->data()), back->info().byte_size()),
            std::string(reinterpret_cast<const char*>(rgba.data()), rgba.info().byte_size()));
}

TEST(Flatten, OntoWhiteByTheAlphaRule) {
  struct Case {
    uint32_t alpha, colour, expected;
  };
  // The blend is rounded to the nearest value. Colour 100 at alpha 64 gives (100 * 64 + 255 * 191)
  // / 255 = 216.1, so 216; colour 200 at alpha 1 gives 254.8, so 255.
  for (const Case& c : {Case{128, 0, 127}, Case{1, 200, 255}, Case{0, 0, 255}, Case{255, 17, 17}, Case{255, 0, 0},
                        Case{64, 100, 216}}) {
    const Image rgba = picture(1, 1, Layout{4, 1}, [&](uint32_t, uint32_t, uint32_t ch) { return ch == 3 ? c.alpha : c.colour; });
    auto rgb = flatten_on_white(rgba);
    ASSERT_TRUE(rgb);
    EXPECT_EQ(sample_at(*rgb, 0, 0, 0), c.expected) << "alpha " << c.alpha << " colour " << c.colour;
  }
}

TEST(Convert, EveryLayoutToRgbAndRgba) {
  struct Case {
    Layout layout;
    uint32_t sample;  // every sample of the source
    uint32_t colour, alpha;
  };
  // Grey is repeated in the three colours, and a layout without alpha becomes opaque. 16-bit
  // samples are scaled by 257: 65535 gives 255 and 32896 gives 128. Going to RGB drops alpha
  // without blending: colour 7 at alpha 7 stays 7, where flattening onto white would give 248.
  for (const Case& c : {Case{{1, 1}, 90, 90, 255}, Case{{2, 1}, 90, 90, 90}, Case{{3, 1}, 7, 7, 255},
                        Case{{4, 1}, 7, 7, 7}, Case{{1, 2}, 65535, 255, 255}, Case{{4, 2}, 32896, 128, 128}}) {
    const Image src = picture(3, 2, c.layout, [&](auto...) { return c.sample; });
    auto rgba = to_rgba8(src);
    auto rgb = to_rgb8(src);
    ASSERT_TRUE(rgba && rgb);
    EXPECT_EQ(rgba->layout(), (Layout{4, 1}));
    EXPECT_EQ(rgb->layout(), (Layout{3, 1}));
    for (uint32_t ch = 0; ch < 3; ++ch) {
      // Pixel (2, 1) is the last of the 3 by 2 picture, so a wrong row length or an early stop
      // would show there.
      EXPECT_EQ(sample_at(*rgba, 2, 1, ch), c.colour) << int{c.layout.channels} << "/" << int{c.layout.bytes_per_sample};
      EXPECT_EQ(sample_at(*rgb, 2, 1, ch), c.colour);
    }
    EXPECT_EQ(sample_at(*rgba, 2, 1, 3), c.alpha);
  }
}

TEST(Convert, TooLargeCopiesAreRefusedBeforeAllocation) {
  // A picture within the limit as grey is not within it as RGBA.
  auto grey = Image::allocate(Info{20000, 10000, Layout{1, 1}});
  // Grey takes 200 million bytes and is allowed; the RGBA copy would take 800 million. The limit
  // must lie between the two for this test to mean anything.
  ASSERT_TRUE(grey);
  auto rgba = to_rgba8(*grey);
  ASSERT_FALSE(rgba);
  EXPECT_EQ(rgba.error().kind, Error::Kind::TooLarge);
}

TEST(Orientation, EveryExifValueStandsThePictureUpright) {
  // 3 × 2, sample x + 10·y; the rows of the upright result for each orientation.
  const std::map<unsigned, std::vector<std::vector<uint32_t>>> expected = {
      {1, {{0, 1, 2}, {10, 11, 12}}},  {2, {{2, 1, 0}, {12, 11, 10}}},   {3, {{12, 11, 10}, {2, 1, 0}}},
      {4, {{10, 11, 12}, {0, 1, 2}}},  {5, {{0, 10}, {1, 11}, {2, 12}}}, {6, {{10, 0}, {11, 1}, {12, 2}}},
      {7, {{12, 2}, {11, 1}, {10, 0}}}, {8, {{2, 12}, {1, 11}, {0, 10}}}, {9, {{0, 1, 2}, {10, 11, 12}}},
  };
  // Values 5 to 8 swap the sides, so 3 by 2 becomes 2 by 3. For 6 the sample 10, at the lower
  // left, moves to the upper left, a quarter turn clockwise. 9 lies outside the Exif range and
  // leaves the picture as 1 does.
  for (const auto& [o, rows] : expected) {
    auto out = apply_orientation(picture(3, 2, Layout{1, 1}, [](uint32_t x, uint32_t y, uint32_t) { return x + 10 * y; }), o);
    ASSERT_TRUE(out);
    // The grid takes its size from the result, so comparing it with the expected rows checks width
    // and height too.
    std::vector<std::vector<uint32_t>> got(out->height(), std::vector<uint32_t>(out->width()));
    for (uint32_t y = 0; y < out->height(); ++y)
      for (uint32_t x = 0; x < out->width(); ++x) got[y][x] = sample_at(*out, x, y, 0);
    EXPECT_EQ(got, rows) << "orientation " << o;
  }
}

TEST(Lanczos, FitsTheBoxAndKeepsFlatAndSmoothPictures) {
  struct Case {
    uint32_t w, h, box_w, box_h, out_w, out_h;
  };
  // The tighter side sets the scale: 300 by 400 in a box of 200 by 200 becomes 150 by 200. 1000 by
  // 3 in 10 by 10 would be 0.03 rows high and is held at 1. A picture that already fits its box
  // exactly keeps its size.
  for (const Case& c : {Case{400, 300, 200, 150, 200, 150}, Case{300, 400, 200, 200, 150, 200},
                        Case{1000, 3, 10, 10, 10, 1}, Case{64, 48, 64, 48, 64, 48}}) {
    // A flat colour stays that colour; a horizontal ramp stays a ramp within a step.
    Image src = picture(c.w, c.h, Layout{4, 1}, [&](uint32_t x, uint32_t, uint32_t ch) {
      return ch == 0 ? 77u : ch == 1 ? x * 255 / (c.w - 1) : ch == 2 ? 200u : 255u;
    });
    auto out = fit_lanczos3(std::move(src), c.box_w, c.box_h);
    ASSERT_TRUE(out) << out.error().message;
    ASSERT_EQ(out->width(), c.out_w);
    ASSERT_EQ(out->height(), c.out_h);
    for (uint32_t y = 0; y < out->height(); ++y) {
      for (uint32_t x = 0; x < out->width(); ++x) {
        // Exact equality is possible because the weights of a pixel add up to exactly one in fixed
        // point.
        ASSERT_EQ(sample_at(*out, x, y, 0), 77u);
        ASSERT_EQ(sample_at(*out, x, y, 3), 255u);
        // Three columns at each side are left out, since the kernel is cut off at the border and
        // bends the ramp there.
        if (c.out_w > 2 && x > 2 && x + 3 < c.out_w) {
          // Pixel centres are mapped, not corners. For 400 to 200, output column 10 lies at source
          // 10.5 * 2 - 0.5 = 20.5, which is 13.1 on the ramp. The tolerance covers the
          // whole-number ramp of the source and the rounding of the result.
          const double ramp = ((x + 0.5) * c.w / c.out_w - 0.5) * 255.0 / (c.w - 1);
          ASSERT_NEAR(sample_at(*out, x, y, 1), ramp, 1.5) << x;
        }
      }
    }
  }
}

// The three-lobe resize worked the plain way: the same fixed-point taps, each sum one tap after
// the other, rows first into 8 bits, then columns.
Image plain_lanczos(const Image& src, uint32_t w, uint32_t h) {
  // The weights apply to consecutive source samples starting at first.
  struct Tap {
    uint32_t first;
    std::vector<int32_t> weights;
  };
  auto taps = [](uint32_t n, uint32_t dst) {
    // When shrinking, the kernel is stretched by the ratio so that it covers the source samples
    // being merged; when enlarging it keeps its natural width. 2000 to 1000 gives a support of 6,
    // and 33 to 70 stays at 3.
    const double ratio = double(n) / dst, scale = std::max(ratio, 1.0), support = 3 * scale;
    const auto stride = uint32_t(std::ceil(support)) * 2 + 1;
    auto kernel = [](double x) {
      // The value at 0 is set by hand, as the formula would divide zero by zero.
      auto sinc = [](double v) { return v == 0 ? 1.0 : std::sin(v * std::numbers::pi) / (v * std::numbers::pi); };
      return x > -3 && x < 3 ? sinc(x) * sinc(x / 3) : 0.0;
    };
    std::vector<Tap> t(dst);
    for (uint32_t i = 0; i < dst; ++i) {
      const double c = (i + 0.5) * ratio;
      // For 2000 to 1000 and i = 100, the centre is 201, left is floor(195.5) = 195 and right
      // floor(207.5) = 207, so 12 taps. Near a border the range is cut to the picture.
      const auto left = uint32_t(std::clamp<int64_t>(int64_t(std::floor(c - support + 0.5)), 0, int64_t{n} - 1));
      // At least one past left, so a pixel has at least one tap.
      auto right = uint32_t(std::clamp<int64_t>(int64_t(std::floor(c + support + 0.5)), int64_t{left} + 1, n));
      right = std::min(right, left + stride);
      std::vector<double> raw;
      double sum = 0;
      for (uint32_t k = left; k < right; ++k) sum += raw.emplace_back(kernel((k + 0.5 - c) / scale));
      double acc = 0;
      int32_t given = 0;
      t[i].first = left;
      for (double v : raw) {
        acc += v / sum;
        // The running total is rounded, and each weight is the step from the last total, so the
        // weights add up to exactly 16384. Three equal shares become 5461, 5462 and 5461; rounding
        // them singly would lose one.
        const auto upto = int32_t(std::lround(acc * (1 << 14)));
        t[i].weights.push_back(upto - given);
        given = upto;
      }
    }
    return t;
  };
  // Half a unit is added before the shift, so the result is rounded. The clamp is needed because
  // negative weights can push a sum below 0 or above 255.
  auto to8 = [](int32_t v) { return uint32_t(std::clamp((v + (1 << 13)) >> 14, 0, 255)); };
  const auto tx = taps(src.width(), w), ty = taps(src.height(), h);
  // Only the width changes here. Rounding and clamping to 8 bits between the passes is part of the
  // expected result; columns first, or more bits in between, would give other bytes.
  const Image mid = picture(w, src.height(), src.layout(), [&](uint32_t x, uint32_t y, uint32_t c) {
    int32_t acc = 0;
    for (size_t k = 0; k < tx[x].weights.size(); ++k) acc += tx[x].weights[k] * int32_t(sample_at(src, tx[x].first + uint32_t(k), y, c));
    return to8(acc);
  });
  // The columns are read from the intermediate picture, which still has the source height.
  return picture(w, h, src.layout(), [&](uint32_t x, uint32_t y, uint32_t c) {
    int32_t acc = 0;
    for (size_t k = 0; k < ty[y].weights.size(); ++k) acc += ty[y].weights[k] * int32_t(sample_at(mid, x, ty[y].first + uint32_t(k), c));
    return to8(acc);
  });
}

TEST(Lanczos, GivesThePlainWaysPixelsForEveryLayoutAndScale) {
  struct Case {
    uint32_t w, h, out_w, out_h;
  };
  // The sizes cover halving, a different ratio on each side, enlarging, a single output pixel, and
  // one side shrinking while the other grows.
  for (uint8_t channels = 1; channels <= 4; ++channels)
    for (const Case& c : {Case{2000, 15, 1000, 7}, Case{97, 61, 13, 40}, Case{33, 17, 70, 35}, Case{8, 9, 1, 1},
                          Case{50, 50, 49, 51}}) {
      // Sharp edges and noise, so that the negative lobes push sums past 0 and 255.
      const Image src = picture(c.w, c.h, Layout{channels, 1}, [&](uint32_t x, uint32_t y, uint32_t k) {
        // Blocks of 0 and 255 with the low four bits disturbed, so samples lie in 0 to 15 or 240
        // to 255.
        return ((x / 3 + y / 2 + k) % 2 ? 255u : 0u) ^ ((x * 7919 + y * 104729 + k * 31) % 16);
      });
      auto got = resize_lanczos3(src, c.out_w, c.out_h);
      ASSERT_TRUE(got) << got.error().message;
      const Image want = plain_lanczos(src, c.out_w, c.out_h);
      // Not a tolerance but equal bytes, so a faster resize must use the same taps and round at
      // the same places.
      EXPECT_EQ(std::memcmp(got->data(), want.data(), want.info().byte_size()), 0)
          << int(channels) << " channels " << c.w << "x" << c.h << " to " << c.out_w << "x" << c.out_h;
    }
}

// A JPEG with an extra segment right after its start marker.
std::string with_segment(const std::string& jpeg, uint8_t marker, const std::string& body) {
  // The length field counts itself, and with 16 bits the body can be at most 65533 bytes.
  const size_t len = body.size() + 2;
  std::string seg = {'\xFF', static_cast<char>(marker), static_cast<char>(len >> 8), static_cast<char>(len & 255)};
  // The segment goes straight after the two-byte start marker, so of two added segments the later
  // one stands first in the file.
  return jpeg.substr(0, 2) + seg + body + jpeg.substr(2);
}

std::string exif_orientation(unsigned o, bool little) {
  // A TIFF header: byte order, the number 42, which is the asterisk, and the offset 8 of the first
  // directory. The lengths are given to keep the zero bytes.
  std::string t = little ? std::string("II*\0\x08\0\0\0", 8) : std::string("MM\0*\0\0\0\x08", 8);
  const auto u16 = [&](unsigned v) { return little ? std::string{char(v & 255), char(v >> 8)} : std::string{char(v >> 8), char(v & 255)}; };
  // One directory entry: tag 0x0112, type 3 for a 16-bit number, a count of 1, and the value in
  // the first half of its four-byte field, filled up with zeros. The four zeros added at the end
  // say that no other directory follows.
  t += u16(1) + u16(0x0112) + u16(3) + (little ? std::string("\1\0\0\0", 4) : std::string("\0\0\0\1", 4)) + u16(o) + u16(0);
  return std::string("Exif\0\0", 6) + t + std::string(4, '\0');
}

std::string saved_profile(cmsHPROFILE p) {
  cmsUInt32Number n = 0;
  // Without a buffer the call only reports the size; the second call fills the string. The profile
  // is closed here, so the caller must not use the handle again.
  cmsSaveProfileToMem(p, nullptr, &n);
  std::string out(n, '\0');
  cmsSaveProfileToMem(p, out.data(), &n);
  cmsCloseProfile(p);
  return out;
}

std::string srgb_profile() { return saved_profile(cmsCreate_sRGBProfile()); }
// Linear light with sRGB's primaries: the same numbers look darker.
std::string linear_profile() {
  cmsCIExyY white{0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE prim{{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* lin = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {lin, lin, lin};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &prim, curves);
  // The profile keeps its own copy of the curve, so one curve can serve three channels and be
  // freed before the profile is saved.
  cmsFreeToneCurve(lin);
  return saved_profile(p);
}

TEST(Traits, OrientationProfileAndInksFromTheFile) {
  const std::string plain = test::jpeg_bytes(gradient_rgb(8, 8), 90);
  const std::string icc = srgb_profile();
  // A profile split over two APP2 blocks, given out of order.
  const auto app2 = [&](int seq, const std::string& part) {
    // The identifier with its zero byte, the block's number counted from 1, the number of blocks,
    // then the piece of the profile.
    return std::string("ICC_PROFILE\0", 12) + char(seq) + char(2) + part;
  };
  const size_t half = icc.size() / 2;
  const std::string profiled = with_segment(with_segment(plain, 0xE2, app2(2, icc.substr(half))), 0xE2, app2(1, icc.substr(0, half)));
  struct Case {
    std::string name, bytes;
    Format format;
    unsigned orientation;
    bool inks, has_icc;
  };
  // The defaults are orientation 1, no inks and no profile. They hold for an Exif value of 42, for
  // a file that ends inside its first segment, and for a PNG. Four components mark a picture in
  // inks.
  const Case cases[] = {
      {"plain", plain, Format::Jpeg, 1, false, false},
      {"exif 6, little-endian", with_segment(plain, 0xE1, exif_orientation(6, true)), Format::Jpeg, 6, false, false},
      {"exif 8, big-endian", with_segment(plain, 0xE1, exif_orientation(8, false)), Format::Jpeg, 8, false, false},
      {"exif out of range", with_segment(plain, 0xE1, exif_orientation(42, true)), Format::Jpeg, 1, false, false},
      {"profile", profiled, Format::Jpeg, 1, false, true},
      {"cmyk", test::jpeg_bytes(picture(8, 8, Layout{4, 1}, [](auto...) { return 9u; })), Format::Jpeg, 1, true, false},
      {"truncated", plain.substr(0, 9), Format::Jpeg, 1, false, false},
      {"png", test::png_bytes(gradient_rgb(4, 4)), Format::Png, 1, false, false},
  };
  for (const Case& c : cases) {
    const Traits t = read_traits(as_bytes(c.bytes), c.format);
    EXPECT_EQ(t.orientation, c.orientation) << c.name;
    EXPECT_EQ(t.inks, c.inks) << c.name;
    EXPECT_EQ(!t.icc.empty(), c.has_icc) << c.name;
    if (c.has_icc) {
      // The whole profile is compared, so the two halves must be joined in the right order with
      // their headers removed.
      EXPECT_EQ(t.icc, icc) << c.name;
    }
  }
}

TEST(Colour, SrgbIsToldFromOtherProfilesAndOthersAreConverted) {
  EXPECT_TRUE(is_srgb_profile(srgb_profile()));
  EXPECT_FALSE(is_srgb_profile(linear_profile()));
  // Bytes that are no profile, and no bytes at all, count as not sRGB and do not raise an error.
  EXPECT_FALSE(is_srgb_profile("not a profile"));
  EXPECT_FALSE(is_srgb_profile(""));
  auto out = profile_to_srgb(picture(2, 1, Layout{4, 1}, [](uint32_t, uint32_t, uint32_t c) { return c == 3 ? 99u : 128u; }),
                             linear_profile());
  ASSERT_TRUE(out);
  // Linear 50 % is sRGB's 188; alpha is kept.
  EXPECT_NEAR(sample_at(*out, 1, 0, 0), 188, 2);
  EXPECT_EQ(sample_at(*out, 1, 0, 3), 99u);
  // A profile that cannot be read leaves the pixels as they are and still counts as success.
  auto same = profile_to_srgb(picture(1, 1, Layout{3, 1}, [](auto...) { return 128u; }), "garbage");
  ASSERT_TRUE(same);
  EXPECT_EQ(sample_at(*same, 0, 0, 0), 128u);
}

TEST(DecodeByContent, TheSignatureDecidesNotTheName) {
  const std::string png = test::png_bytes(gradient_rgb(5, 3));
  // Only the bytes are passed in, so the format has to come from the signature.
  auto img = decode_by_content(as_bytes(png));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width(), 5u);
  auto none = decode_by_content(as_bytes(std::string("hello world, not a picture")));
  ASSERT_FALSE(none);
  // The kind tells an unknown format apart from a picture that is too large.
  EXPECT_EQ(none.error().kind, Error::Kind::Unsupported);
}

}  // namespace
}  // namespace qm::image
