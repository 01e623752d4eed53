/*
 * Walks the JPEG's segments up to the first quantisation table, averages the ratio of its values
 * to the standard luminance table and turns that ratio back into a quality.
 */
#include "commands/docx/jpeg_quality.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qm::docx {

namespace {

// The luminance table of the JPEG standard (Annex K), row by row.
constexpr std::array<int, 64> kStandardLuma = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24, 40,  57,
    69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35, 55,  64,
    81, 104, 113, 92, 49, 64, 78,  87,  103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

// Row-by-row index of the k-th value in the order a JPEG file stores a table (zigzag).
constexpr std::array<int, 64> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

}  // namespace

std::optional<int> estimate_jpeg_quality(std::string_view data) {
  const auto b = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(data[i])); };
  const size_t n = data.size();
  if (n < 6 || b(0) != 0xFF || b(1) != 0xD8) return std::nullopt;
  size_t h = 2;
  while (h + 4 <= n) {
    // Steps one byte over stray data and fill bytes, so that h rests on the last 0xFF before a
    // marker code.
    if (b(h) != 0xFF || b(h + 1) == 0xFF) {
      ++h;
      continue;
    }
    const unsigned marker = b(h + 1);
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
    const size_t len = b(h + 2) * 256 + b(h + 3);
    if (marker == 0xDB) {
      if (h + 4 >= n) return std::nullopt;
      const bool wide = (b(h + 4) >> 4) == 1;
      // The length counts its own two bytes and the table's leading byte: 2 + 1 + 64 = 67, or 131
      // with two-byte values.
      if (len < (wide ? 131u : 67u)) return std::nullopt;
      const size_t last = wide ? h + 6 + 2 * 63 : h + 5 + 63;
      if (last >= n) return std::nullopt;
      double sum = 0;
      for (size_t k = 0; k < 64; ++k) {
        const unsigned v = wide ? b(h + 5 + 2 * k) * 256 + b(h + 6 + 2 * k) : b(h + 5 + k);
        sum += static_cast<double>(v) / kStandardLuma[static_cast<size_t>(kZigzag[k])];
      }
      const double s = sum / 64;
      // Inverts the usual libjpeg scaling: a mean ratio of 0.5 gives 75, 1 gives 50 and 2 gives
      // 25.
      const double q = s <= 1 ? 100 - 50 * s : 50 / s;
      return static_cast<int>(std::floor(std::min(100.0, std::max(1.0, q))));
    }
    // Even a stated length of 0 moves h on by 2, so the loop ends.
    h += 2 + len;
  }
  return std::nullopt;
}

}  // namespace qm::docx
