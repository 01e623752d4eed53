// BMP through stb_image. stb would read any format it knows whatever the name, so the BMP
// signature is checked first: a file named .bmp is decoded as a BMP or not at all.
#include <stb_image.h>

#include <climits>

#include "image/codecs.h"

namespace qm::image::detail {

namespace {

uint32_t le(std::span<const uint8_t> b, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint32_t{b[at + i]} << (8 * i);
  return v;
}

// stb reads missing bytes as zeros; an uncompressed BMP shorter than its rows is damaged.
bool rows_cut_short(std::span<const uint8_t> b) {
  if (b.size() < 26) return false;  // stb reports the header itself
  const uint32_t offset = le(b, 10, 4);
  const uint32_t header = le(b, 14, 4);
  uint64_t w = 0, h = 0, bpp = 0, compression = 0;
  if (header == 12) {
    w = le(b, 18, 2);
    h = le(b, 20, 2);
    bpp = le(b, 24, 2);
  } else if (header >= 40 && b.size() >= 34) {
    const auto sw = static_cast<int32_t>(le(b, 18, 4));
    const auto sh = static_cast<int32_t>(le(b, 22, 4));
    w = static_cast<uint64_t>(sw < 0 ? -int64_t{sw} : sw);
    h = static_cast<uint64_t>(sh < 0 ? -int64_t{sh} : sh);  // negative: stored top-down
    bpp = le(b, 28, 2);
    compression = le(b, 30, 4);
  } else {
    return false;
  }
  if (compression != 0 && compression != 3 && compression != 6) return false;  // RLE: sizes vary
  const uint64_t row = (bpp * w + 31) / 32 * 4;
  return b.size() < offset + row * h;
}

std::string stb_reason() {
  const char* why = stbi_failure_reason();
  return std::string("BMP: ") + (why && *why ? why : "damaged file");
}

}  // namespace

std::expected<Info, Error> decode_bmp(std::span<const uint8_t> bytes, RowSink& sink, const DecodeLimits& limits) {
  if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') {
    return fail(Error::Kind::Corrupt, "not a BMP file (no BM signature)");
  }
  if (bytes.size() > INT_MAX) return fail(Error::Kind::TooLarge, "BMP: the file is too large to read");
  const int len = static_cast<int>(bytes.size());
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(bytes.data(), len, &w, &h, &comp)) return fail(Error::Kind::Corrupt, stb_reason());
  if (w <= 0 || h <= 0 || comp < 1 || comp > 4) return fail(Error::Kind::Corrupt, "BMP: no picture size");
  const Info out{static_cast<uint32_t>(w), static_cast<uint32_t>(h), Layout{static_cast<uint8_t>(comp), 1}};
  if (auto started = start(sink, out, limits); !started) return std::unexpected(started.error());
  if (rows_cut_short(bytes)) return fail(Error::Kind::Corrupt, "BMP: the file ends before the picture does");
  int gw = 0, gh = 0, got = 0;
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), len, &gw, &gh, &got, comp);
  if (!pixels) return fail(Error::Kind::Corrupt, stb_reason());
  Image img = Image::adopt(out, pixels);  // stb allocates with malloc
  if (gw != w || gh != h) return fail(Error::Kind::Corrupt, "BMP: the header and the pixels disagree");
  sink.whole(std::move(img));
  return out;
}

}  // namespace qm::image::detail
