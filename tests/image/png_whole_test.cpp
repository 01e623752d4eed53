// PNG decoding: the quick way (compressed data inflated at once, rows unfiltered here) gives the
// very samples and the very failures libpng gives, for every layout, filter and chunking, and
// leaves to libpng what it does not take.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "image/codecs.h"
#include "testkit/pictures.h"

namespace qm::image {
namespace {

// What a decoder handed on: the header and every row, or its error text.
struct Collected final : RowSink {
  Info info;
  std::string rows;
  std::expected<void, Error> begin(const Info& i) override {
    info = i;
    return {};
  }
  void row(const uint8_t* samples) override { rows.append(reinterpret_cast<const char*>(samples), info.row_bytes()); }
};

std::string outcome(std::expected<Info, Error> r, const Collected& c) {
  if (!r) return "error: " + r.error().message;
  return std::to_string(r->width) + "x" + std::to_string(r->height) + "x" + std::to_string(r->layout.channels) + "/" +
         std::to_string(r->layout.bytes_per_sample) + " rows " + std::to_string(c.rows.size());
}

// Decodes with the quick way first and with libpng alone; both must agree sample for sample.
void expect_as_libpng(const std::string& png, const std::string& label) {
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size());
  Collected quick, plain;
  const auto a = detail::decode_png(bytes, quick, {});
  const auto b = detail::decode_png_libpng(bytes, plain, {});
  EXPECT_EQ(outcome(a, quick), outcome(b, plain)) << label;
  EXPECT_TRUE(quick.rows == plain.rows) << label;
}

// Every sample different from its neighbours, so that each filter has work to do.
Image busy_picture(uint32_t w, uint32_t h, Layout layout) {
  return test::picture(w, h, layout, [&](uint32_t x, uint32_t y, uint32_t c) {
    const uint32_t v = (x * 53 + y * 97 + c * 71 + x * y * 3 + (x ^ y) * 7) % 256;
    return layout.bytes_per_sample == 2 ? v * 251 + c * 3 + x : v;
  });
}

TEST(PngWhole, EveryLayoutFilterAndChunkingDecodesAsLibpng) {
  const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB,   PNG_FILTER_UP,
                         PNG_FILTER_AVG,  PNG_FILTER_PAETH, PNG_ALL_FILTERS};
  for (uint8_t channels = 1; channels <= 4; ++channels)
    for (uint8_t bytes = 1; bytes <= 2; ++bytes)
      for (int f : filters)
        for (size_t idat : {size_t{0}, size_t{97}}) {
          const Layout layout{channels, bytes};
          expect_as_libpng(test::png_bytes(busy_picture(61, 37, layout), false, f, idat),
                           std::to_string(channels) + "ch " + std::to_string(bytes * 8) + "bit filters " +
                               std::to_string(f) + " idat " + std::to_string(idat));
        }
}

// Chunk (type, data) of a PNG, CRC and all.
std::string chunk(const std::string& type, const std::string& data) {
  auto be = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  return be(static_cast<uint32_t>(data.size())) + type + data + be(test::png_crc(type + data));
}

// An 8-bit RGB PNG of the given filtered rows, deflated with a window of 2^window_bits bytes.
std::string raw_png(uint32_t w, uint32_t h, const std::string& filtered, int window_bits) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&z, filtered.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(filtered.data()));
  z.avail_in = static_cast<uInt>(filtered.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  auto be = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  const std::string ihdr = be(w) + be(h) + std::string("\x08\x02\0\0\0", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", out) + chunk("IEND", "");
}

// Offset of the first IDAT chunk's length field.
size_t first_idat(const std::string& png) { return png.find("IDAT") - 4; }

TEST(PngWhole, WhatTheQuickWayLeavesOrRefusesEndsAsLibpngEndsIt) {
  const Image rgb = busy_picture(40, 30, Layout{3, 1});
  const std::string plain = test::png_bytes(rgb, false, PNG_ALL_FILTERS, 200);
  struct Case {
    const char* label;
    std::string png;
  };
  std::vector<Case> cases;
  cases.push_back({"interlaced", test::png_bytes(rgb, true)});
  cases.push_back({"palette with transparency",
                   test::png_packed_bytes(20, 9, PNG_COLOR_TYPE_PALETTE, 8, [](uint32_t x, uint32_t y) { return (x + y) % 3; },
                                          {{1, 2, 3}, {200, 100, 50}, {9, 9, 9}}, {0, 128})});
  cases.push_back({"grey below 8 bits", test::png_packed_bytes(33, 5, PNG_COLOR_TYPE_GRAY, 2,
                                                               [](uint32_t x, uint32_t y) { return (x * y) % 4; })});
  {
    // A transparent colour for RGB: alpha is made from it.
    std::string png = plain;
    png.insert(first_idat(png), chunk("tRNS", std::string("\0\x35\0\x61\0\x47", 6)));
    cases.push_back({"RGB with tRNS", png});
  }
  {
    // An ancillary chunk before the data and one after it change nothing.
    std::string png = plain;
    png.insert(first_idat(png), chunk("tEXt", std::string("Comment\0hello", 13)));
    png.insert(png.size() - 12, chunk("zzZz", "after"));
    cases.push_back({"ancillary chunks", png});
  }
  {
    // Cut in the middle of the data: both fail.
    std::string png = plain.substr(0, plain.size() / 2);
    cases.push_back({"truncated", png});
  }
  {
    // One compressed byte changed, its chunk's CRC made right again: the stream is damaged.
    std::string png = plain;
    const size_t at = first_idat(png);
    const uint32_t len = (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
                         (uint32_t(uint8_t(png[at + 2])) << 8) | uint8_t(png[at + 3]);
    std::string data = png.substr(at + 8, len);
    data[len / 2] = static_cast<char>(data[len / 2] ^ 0x5a);
    png.replace(at, len + 12, chunk("IDAT", data));
    cases.push_back({"damaged stream", png});
  }
  {
    // A bad CRC on the data.
    std::string png = plain;
    png[first_idat(png) + 10] ^= 1;
    cases.push_back({"bad IDAT CRC", png});
  }
  // Filtered rows of a 6 x 4 RGB picture, each row Up-filtered from a first row of Sub.
  std::string rows;
  for (int y = 0; y < 4; ++y) {
    rows += static_cast<char>(y == 0 ? 1 : 2);
    for (int i = 0; i < 18; ++i) rows += static_cast<char>(i * 13 + y);
  }
  cases.push_back({"made by hand", raw_png(6, 4, rows, 15)});
  cases.push_back({"small window", raw_png(6, 4, rows, 9)});
  cases.push_back({"too much data", raw_png(6, 4, rows + rows.substr(0, 19), 15)});
  cases.push_back({"too little data", raw_png(6, 4, rows.substr(0, rows.size() - 19), 15)});
  std::string bad_filter = rows;
  bad_filter[19] = 5;
  cases.push_back({"filter value 5", raw_png(6, 4, bad_filter, 15)});
  for (const auto& c : cases) expect_as_libpng(c.png, c.label);
}

}  // namespace
}  // namespace qm::image
