// One DOCX picture re-encoded or left alone, and the package texts that follow a new name.
#include <gtest/gtest.h>

#include "commands/compress/media_names.h"
#include "commands/compress/recode.h"
#include "image/decode.h"
#include "image/header.h"
#include "testkit/pictures.h"
#include "testkit/testkit.h"

namespace qm::compress {
namespace {

using image::Layout;
using test::picture;

// Photo-like: smooth gradients with a little pseudo-random grain.
image::Image photo(uint32_t w, uint32_t h, uint8_t channels = 3) {
  // The generator is called with the pixel position and the channel. Its values depend on nothing
  // else, so two calls with the same arguments give the same picture.
  return picture(w, h, Layout{channels, 1}, [&](uint32_t x, uint32_t y, uint32_t c) {
    // Only a four-channel picture gets here. Alpha is 0 in the left quarter and 255 elsewhere, so
    // at a width of 200 the columns 0..49 are transparent.
    if (c == 3) return x < w / 4 ? 0u : 255u;
    const uint32_t grain = ((x * 73856093u) ^ (y * 19349663u) ^ (c * 83492791u)) % 29u;
    // The sum can pass a byte: near the far corner it reaches about 199 + 39 + 60 + 28 = 326, so
    // the remainder is taken and the sample wraps to 70.
    return (x * 200 / w + y * 40 / h + c * 30 + grain) % 256;
  });
}

// Puts a new segment directly behind the two SOI bytes. The length field is big-endian and counts
// its own two bytes but not the marker: a 32-byte body gives 34, written as 00 22.
std::string segment_after_soi(const std::string& jpeg, uint8_t marker, const std::string& body) {
  const size_t len = body.size() + 2;
  return jpeg.substr(0, 2) + std::string{'\xFF', static_cast<char>(marker), static_cast<char>(len >> 8), static_cast<char>(len & 255)} +
         body + jpeg.substr(2);
}

// Only the header lies: the compressed data still belongs to a 4 x 4 picture, so a huge size can
// be declared without building a huge file.
std::string png_with_header(uint32_t w, uint32_t h) {
  std::string png = test::png_bytes(photo(4, 4));
  // IHDR's width and height sit at bytes 16..23; its CRC follows the 13 data bytes.
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<char>(w >> (24 - 8 * i));
    png[20 + i] = static_cast<char>(h >> (24 - 8 * i));
  }
  // The checksum covers the four type bytes and the 13 data bytes, 12..28, and is stored at
  // 29..32. Left stale, it would give a decoder a second reason to refuse the file, besides the
  // size under test.
  const uint32_t crc = test::png_crc(png.substr(12, 17));
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  return png;
}

std::string bogus_huffman(std::string jpeg) {
  // Needs a JPEG with a DHT segment. After the marker come two length bytes and one table id byte,
  // so the code counts start at offset 5 and end at 20.
  const size_t dht = jpeg.find("\xFF\xC4");
  for (size_t i = dht + 5; i < dht + 21; ++i) jpeg[i] = '\xFF';  // sixteen counts of 255 codes
  return jpeg;
}

// The rows reach the same empty result for different reasons: bytes that can't be decoded, kinds
// of picture that are left alone, and a picture that gains nothing from a new encoding.
TEST(Recode, WhatIsCopiedUnchanged) {
  const std::string jpeg = test::jpeg_bytes(photo(64, 48), 95);
  // The explicit length of 32 is needed because the literal contains NUL bytes; without it the
  // string would end right after "Exif".
  const std::string exif6 = segment_after_soi(
      jpeg, 0xE1, std::string("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 32));
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"bogus Huffman table", bogus_huffman(jpeg)},
      {"corrupt header", "\x89PNG\r\n\x1A\n" + std::string(40, '\x07')},
      {"huge declared size", png_with_header(60000, 60000)},
      {"zero size", png_with_header(0, 0)},
      {"unknown format", std::string(200, 'x')},
      {"EXIF orientation 6", exif6},
      {"CMYK", test::jpeg_bytes(picture(32, 32, Layout{4, 1}, [](uint32_t x, uint32_t, uint32_t) { return x * 8; }), 100)},
      {"GIF", test::gif_bytes(8, 8, {{1, 2, 3}, {200, 100, 50}}, {test::GifFrame{0, 0, 8, 8, std::vector<uint8_t>(64, 1)}})},
      {"BMP", test::bmp_bytes(photo(16, 16))},
      {"not smaller", test::jpeg_bytes(photo(64, 48), 20)},
  };
  for (const auto& c : cases) {
    // An empty result means the caller keeps the old bytes. The quality of 90 matters for the "not
    // smaller" row: its source was written at 20, so encoding it again has nothing to save.
    EXPECT_FALSE(recode_picture(c.bytes, {.target_edge = 0, .png_as_png = false, .quality = 90})) << c.name;
  }
}

TEST(Recode, FormatsScaleAndFlatten) {
  const std::string jpeg = test::jpeg_bytes(photo(400, 300), 100);
  // The target edge limits the longer side and the other follows in proportion: 400 x 300 becomes
  // 200 x 150.
  auto small = recode_picture(jpeg, {.target_edge = 200, .png_as_png = false, .quality = 60});
  ASSERT_TRUE(small);
  EXPECT_EQ(small->extension, "jpg");
  auto size = image::image_size_from_header(small->bytes);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 200u);
  EXPECT_EQ(size->height, 150u);

  // A PNG with a transparent band becomes a JPEG, white where it was transparent.
  const std::string png = test::png_bytes(photo(200, 100, 4));
  auto flat = recode_picture(png, {.target_edge = 0, .png_as_png = false, .quality = 60});
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->extension, "jpg");
  auto pixels = image::decode(image::as_bytes(flat->bytes), image::Format::Jpeg);
  ASSERT_TRUE(pixels);
  // Column 5 lies in the transparent band. Its hidden colour is at most 5 + 20 + 28 = 53 in
  // channel 0 and 113 in channel 2, so 250 is reached only if white was put underneath. The bound
  // is below 255 because JPEG is lossy.
  EXPECT_GE(test::sample_at(*pixels, 5, 50, 0), 250u);
  EXPECT_GE(test::sample_at(*pixels, 5, 50, 2), 250u);

  // The same pixels as above, but png_as_png keeps the format, so the transparency needs no
  // flattening.
  auto as_png = recode_picture(test::png_bytes(photo(200, 100, 4), true), {.target_edge = 100, .png_as_png = true, .quality = 90});
  ASSERT_TRUE(as_png);
  EXPECT_EQ(as_png->extension, "png");

  auto webp = recode_picture(test::webp_bytes(photo(120, 80, 4), true), {.target_edge = 60, .png_as_png = false, .quality = 90});
  ASSERT_TRUE(webp);
  EXPECT_EQ(webp->extension, "webp");
  // A WebP file opens with a 12-byte RIFF header, so the first chunk's name is at 12..15. VP8L is
  // the lossless kind.
  EXPECT_EQ(webp->bytes.substr(12, 4), "VP8L");
}

TEST(MediaNames, RelationshipTargetsFollowOnlyWholeNames) {
  // The keys are paths below the media folder, so one may contain a subfolder. The new name may
  // differ in its stem too, as x.jpeg to x_2.jpg does.
  const MediaRenames renames = {{"a.png", "a.jpg"}, {"sub/p.jpeg", "sub/p.jpg"}, {"x.jpeg", "x_2.jpg"}};
  struct Case {
    std::string in, out;
  };
  // The unchanged rows guard against plain text replacement: "ba.png" ends with a known name,
  // "a.png.bak" starts with one, an external address contains one, and xTarget merely ends like
  // the attribute's name.
  for (const Case& c : {
           Case{R"(<Relationship Id="rId1" Target="media/a.png"/>)", R"(<Relationship Id="rId1" Target="media/a.jpg"/>)"},
           Case{R"(<R Target="../media/a.png"/>)", R"(<R Target="../media/a.jpg"/>)"},
           Case{R"(<R Target="/word/media/a.png"/>)", R"(<R Target="/word/media/a.jpg"/>)"},
           Case{R"(<R Target="media/ba.png"/><R Target="media/a.png.bak"/>)", R"(<R Target="media/ba.png"/><R Target="media/a.png.bak"/>)"},
           Case{R"(<R Target="media/sub/p.jpeg"/><R Target="media/x.jpeg"/>)", R"(<R Target="media/sub/p.jpg"/><R Target="media/x_2.jpg"/>)"},
           Case{R"(<R Target="https://e.org/media/a.png" TargetMode="External"/>)", R"(<R Target="https://e.org/media/a.png" TargetMode="External"/>)"},
           Case{R"(<R xTarget="media/a.png"/>)", R"(<R xTarget="media/a.png"/>)"},
       }) {
    EXPECT_EQ(rename_relationship_targets(c.in, renames), c.out) << c.in;
  }
}

TEST(MediaNames, ContentTypesFollowRenamesAndDeclareNewExtensions) {
  const MediaRenames renames = {{"a.png", "a.jpg"}};
  // Declares xml alone, so a jpg or webp default in an expected text must have been added by the
  // function.
  const std::string head = R"(<Types><Default Extension="xml" ContentType="application/xml"/>)";
  struct Case {
    std::string name, in, out;
    std::vector<std::string> produced;
  };
  // An override follows its part: the name changes and the content type is taken from the new
  // extension, while ba.png keeps both. Missing defaults go right before the closing tag;
  // extensions already declared are compared without regard to case.
  for (const Case& c : {
           Case{"jpg added even with nothing renamed", head + "</Types>",
                head + R"(<Default Extension="jpg" ContentType="image/jpeg"/></Types>)", {}},
           Case{"jpg declared in another case", R"(<Types><Default Extension="JPG" ContentType="image/jpeg"/></Types>)",
                R"(<Types><Default Extension="JPG" ContentType="image/jpeg"/></Types>)", {"jpg"}},
           Case{"override renamed and retyped, webp declared",
                head + R"(<Override PartName="/word/media/a.png" ContentType="image/png"/><Override PartName="/word/media/ba.png" ContentType="image/png"/></Types>)",
                head + R"(<Override PartName="/word/media/a.jpg" ContentType="image/jpeg"/><Override PartName="/word/media/ba.png" ContentType="image/png"/><Default Extension="jpg" ContentType="image/jpeg"/><Default Extension="webp" ContentType="image/webp"/></Types>)",
                {"jpg", "webp"}},
           Case{"no closing tag", "<Types>", "<Types>", {"jpg"}},
       }) {
    // The text without a closing tag has no place to insert a default, so it has to come back
    // unchanged even though jpg was produced.
    EXPECT_EQ(rewrite_content_types(c.in, renames, c.produced), c.out) << c.name;
  }
}

}  // namespace
}  // namespace qm::compress
