/*
 * Reduces a picture to a 64-bit hash of brightness steps between neighbouring pixels, so that
 * similar pictures differ in few bits. A file is decoded row by row straight into a small resizer,
 * and the thumbnail is then sampled, turned grey and packed into bits. Hashes travel as
 * hexadecimal text and are parsed again for comparison. A separate reader takes the capture time
 * from a file name.
 */
#include "commands/dedup/dhash.h"

#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "image/box_resize.h"
#include "image/decode.h"
#include "image/format.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace qm::dedup {

namespace {

AppError decode_failed(const std::string& path, std::string_view why) {
  return app_error_with_params("DEDUP.DECODE_FAILED", "无法解码图片: " + std::string(why), "path",
                               to_valid_utf8(path));
}

uint32_t sample(const image::Image& img, uint32_t x, uint32_t y, uint32_t c) {
  const image::Layout& l = img.layout();
  // Samples are interleaved: x = 2, c = 1 with three channels of two bytes lies (2 × 3 + 1) × 2 =
  // 14 bytes into the row.
  const uint8_t* p = img.row(y) + (uint64_t{x} * l.channels + c) * l.bytes_per_sample;
  if (l.bytes_per_sample == 1) return *p;
  uint16_t v;
  // Copied with memcpy because the row pointer need not be aligned for a 16-bit read; the sample
  // is taken in the machine's byte order.
  std::memcpy(&v, p, 2);
  return v;
}

// A hexadecimal number of at most 64 bits with an optional leading "+"; anything else is 0.
uint64_t parse_hash(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return 0;
  uint64_t v = 0;
  for (const char ch : s) {
    int d = -1;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    // Past this limit the next shift would push bits out at the top. The test is on the value, not
    // the length, so extra leading zeros are accepted.
    if (d < 0 || v > (UINT64_MAX >> 4)) return 0;
    v = (v << 4) | static_cast<uint64_t>(d);
  }
  return v;
}

}  // namespace

uint8_t grey_of(const image::Image& img, uint32_t x, uint32_t y) {
  const image::Layout& l = img.layout();
  // Exact rational arithmetic: 255 × (0.2126 R + 0.7152 G + 0.0722 B) with R, G, B in 0..1 is
  // (2126 r + 7152 g + 722 b) / 10000 for 8-bit samples; halves round up.
  if (!l.is_colour()) {
    const uint64_t v = sample(img, x, y, 0);
    // Adding half the divisor rounds to nearest: 128 gives 513 / 514 = 0, and 129 gives 515 / 514
    // = 1.
    return static_cast<uint8_t>(l.bytes_per_sample == 1 ? v : (2 * v + 257) / 514);  // v × 255 / 65535
  }
  const uint64_t weighted = 2126 * uint64_t{sample(img, x, y, 0)} + 7152 * uint64_t{sample(img, x, y, 1)} +
                            722 * uint64_t{sample(img, x, y, 2)};
  // For R, G, B of 200, 100, 50 the weighted sum is 1176500, and adding 5000 before dividing gives
  // 118 for 117.65.
  if (l.bytes_per_sample == 1) return static_cast<uint8_t>((weighted + 5000) / 10000);
  constexpr uint64_t kScale = 10000 * uint64_t{65535};
  // Numerator and divisor are doubled so that the half stays a whole number. Full white has a
  // weighted sum equal to kScale and gives 511 / 2 = 255, so the result fits a byte.
  return static_cast<uint8_t>((510 * weighted + kScale) / (2 * kScale));
}

uint64_t dhash_of_thumbnail(const image::Image& small) {
  const uint32_t w = small.width();
  const uint32_t h = small.height();
  // Nearest sampling to 9 × 8: column floor((x + 0.5) × w / 9), row floor((y + 0.5) × h / 8).
  uint8_t grey[8][9];
  for (uint32_t y = 0; y < 8; ++y) {
    const uint32_t sy = std::min((2 * y + 1) * h / 16, h - 1);
    for (uint32_t x = 0; x < 9; ++x) {
      const uint32_t sx = std::min((2 * x + 1) * w / 18, w - 1);
      grey[y][x] = grey_of(small, sx, sy);
    }
  }
  uint64_t hash = 0;
  for (uint32_t y = 0; y < 8; ++y) {
    // Nine columns give eight pairs per row, 64 bits in all. Equal neighbours give 0, so an evenly
    // coloured picture hashes to 0.
    for (uint32_t x = 0; x < 8; ++x) hash = (hash << 1) | (grey[y][x + 1] < grey[y][x] ? 1u : 0u);
  }
  return hash;
}

uint64_t dhash_of_image(const image::Image& img) {
  image::BoxResizer resizer(kThumbWidth, kThumbHeight);
  if (!resizer.begin(img.info())) return 0;  // a thumbnail-sized buffer: cannot be refused
  for (uint32_t y = 0; y < img.height(); ++y) resizer.row(img.row(y));
  auto small = resizer.take();
  return small ? dhash_of_thumbnail(*small) : 0;
}

std::expected<Dhash, AppError> dhash_file(const std::string& path) {
  const auto format = image::format_from_extension(path);
  // Settled before any reading, so a file with an unsupported extension is refused without being
  // opened.
  if (!format) return std::unexpected(decode_failed(path, "no decoder for this file name's extension"));
  std::string& bytes = image::reused_buffer();
  const auto read = image::read_image_file(path, bytes);
  if (!read) return std::unexpected(decode_failed(path, read.error().message));
  image::BoxResizer resizer(kThumbWidth, kThumbHeight);
  const auto info = image::decode_rows(image::as_bytes(bytes), *format, resizer);
  // The decoder reads from this buffer, so it is released only after decoding, and ahead of the
  // check so that a failed decode releases it too.
  image::release_reused_buffer();
  if (!info) return std::unexpected(decode_failed(path, info.error().message));
  auto small = resizer.take();
  if (!small) return std::unexpected(decode_failed(path, "the picture ended early"));
  // The size reported is that of the decoded picture, not of the thumbnail that was hashed.
  return Dhash{hash_hex(dhash_of_thumbnail(*small)), info->width, info->height};
}

std::string hash_hex(uint64_t hash) {
  // Room for 16 digits and the terminating zero.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(hash));
  return buf;
}

Similarity dhash_similarity(std::string_view a, std::string_view b) {
  // XOR leaves a 1 wherever the hashes differ: "f" and "7" differ in one bit, which gives 63 / 64,
  // or 98.4375 percent.
  const int d = std::popcount(parse_hash(a) ^ parse_hash(b));
  return Similarity{static_cast<double>(64 - d) / 64.0 * 100.0, d};
}

std::optional<double> shot_time_from_name(std::string_view path) {
  const auto name = last_component(path);
  if (!name) return std::nullopt;
  const auto at = name->find_last_of('@');
  if (at == std::string::npos) return std::nullopt;
  std::string_view text = std::string_view(*name).substr(at + 1);
  if (const auto dot = text.find_last_of('.'); dot != std::string_view::npos) text = text.substr(0, dot);
  // A decimal number as a float parser reads it: an optional sign ("+" too), digits with a
  // point, an exponent, "inf" or "nan"; nothing before or after it.
  if (text.starts_with('+') && text.size() > 1 && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  double v = 0;
  // from_chars accepts no leading "+", hence the strip above. It may also stop early, so the end
  // is compared with the end of the text and "12s" gives none.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

AppError dedup_read_error(const std::string& path, int err) {
  return app_error_with_params("DEDUP.READ_FAILED", os_error_text(err), "path", to_valid_utf8(path));
}

}  // namespace qm::dedup
