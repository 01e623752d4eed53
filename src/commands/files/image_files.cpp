/*
 * Decides by name whether a file counts as an image, and reads an image's width and height from
 * its bytes. The size lookup goes by content: sniff picks a format from the leading bytes, and the
 * format picks stb_image, libwebp or libtiff. libtiff works on a stream, so it gets a TiffSource,
 * whose position and error text the callbacks share. Failures come back as text in the expected.
 * TIFF can be measured here although is_image_ext does not accept its file names.
 */
#include "commands/files/image_files.h"

#include <stb_image.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace qm {

// Folds ASCII letters only, so the result does not depend on the locale. In "scan.old.JPEG" the
// last point leaves "JPEG", which becomes "jpeg" and is accepted.
bool is_image_ext(std::string_view name) {
  const auto dot = name.find_last_of('.');
  const std::string_view ext = dot == std::string_view::npos ? name : name.substr(dot + 1);
  // No accepted ending is longer than four characters, so longer ones are refused before being
  // copied.
  if (ext.size() > 4) return false;
  std::string lower(ext);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static constexpr std::array<std::string_view, 6> kExts = {"png", "jpg", "jpeg", "webp", "bmp", "gif"};
  return std::find(kExts.begin(), kExts.end(), lower) != kExts.end();
}

namespace {

enum class Format { Png, Jpeg, Gif, Bmp, Webp, Tiff, Unknown };

Format sniff(std::string_view b) {
  if (b.starts_with("\x89PNG\r\n\x1A\n")) return Format::Png;
  if (b.starts_with("\xFF\xD8\xFF")) return Format::Jpeg;
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return Format::Gif;
  if (b.starts_with("BM")) return Format::Bmp;
  // The length is tested first because substr(8, 4) throws when there are fewer than eight bytes.
  // "RIFF" alone would also match WAV and AVI files.
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return Format::Webp;
  // These marks contain a zero byte, so their length is given; without it "MM\0*" would shrink to
  // "MM". The marks with + are BigTIFF.
  if (b.starts_with(std::string_view("II*\0", 4)) || b.starts_with(std::string_view("MM\0*", 4)) ||
      b.starts_with(std::string_view("II+\0", 4)) || b.starts_with(std::string_view("MM\0+", 4))) {
    return Format::Tiff;
  }
  return Format::Unknown;
}

// The four formats stb reads. The caller has checked the magic bytes, and none of stb's other
// formats accepts them, so only the intended reader can succeed.
std::expected<ImageSize, std::string> stb_size(std::string_view b) {
  int w = 0, h = 0, comp = 0;
  // stb takes the length as an int. Cutting a larger input to INT_MAX keeps its beginning, while a
  // plain cast could turn negative.
  const int len = static_cast<int>(std::min<size_t>(b.size(), INT_MAX));
  if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(b.data()), len, &w, &h, &comp)) {
    const char* why = stbi_failure_reason();
    return std::unexpected(std::string(why && *why ? why : "corrupt image header"));
  }
  if (w <= 0 || h <= 0) return std::unexpected(std::string("image header without a size"));
  return ImageSize{static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
}

std::expected<ImageSize, std::string> webp_size(std::string_view b) {
  int w = 0, h = 0;
  if (!WebPGetInfo(reinterpret_cast<const uint8_t*>(b.data()), b.size(), &w, &h)) {
    return std::unexpected(std::string("invalid WebP header"));
  }
  return ImageSize{static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
}

// libtiff reads from the bytes in memory through these callbacks.
struct TiffSource {
  // A view, not a copy: the caller's bytes must outlive the TIFF handle.
  std::string_view bytes;
  uint64_t pos = 0;
  std::string error;
};

// Copies at most what is left and moves pos on. The test for a position at or past the end also
// keeps the subtraction below from wrapping.
tmsize_t tiff_read(thandle_t h, void* buf, tmsize_t size) {
  auto* s = static_cast<TiffSource*>(h);
  if (size <= 0 || s->pos >= s->bytes.size()) return 0;
  const size_t n = std::min<size_t>(static_cast<size_t>(size), s->bytes.size() - s->pos);
  std::memcpy(buf, s->bytes.data() + s->pos, n);
  s->pos += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return -1; }
// SEEK_SET leaves base at 0. A position past the end is allowed; tiff_read then returns 0 bytes.
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<TiffSource*>(h);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = s->pos;
  if (whence == SEEK_END) base = s->bytes.size();
  s->pos = base + off;
  return s->pos;
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<TiffSource*>(h)->bytes.size(); }
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}

// Keeps the first message only, cut to 511 characters by the buffer. tiff_size returns it when
// opening fails.
int tiff_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* s = static_cast<TiffSource*>(user);
  if (s->error.empty()) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    s->error = module ? std::string(module) + ": " + buf : std::string(buf);
  }
  return 1;  // handled: libtiff prints nothing
}
int tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

std::expected<ImageSize, std::string> tiff_size(std::string_view b) {
  TiffSource src{b};
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(opts, tiff_error, &src);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, tiff_warning, &src);
  // A damaged directory must not make libtiff allocate without bound.
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t{64} << 20);
  // Opening reads the header and the first directory only; "m": never map the bytes.
  TIFF* tif = TIFFClientOpenExt("image", "rm", &src, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size, tiff_map,
                                tiff_unmap, opts);
  // The handle keeps its own copy of the settings, so the options can go at once, whether opening
  // worked or not. src must stay until TIFFClose, since the handle still points to it.
  TIFFOpenOptionsFree(opts);
  if (!tif) return std::unexpected(src.error.empty() ? std::string("invalid TIFF header") : src.error);
  uint32_t w = 0, h = 0;
  const bool ok = TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) == 1 && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) == 1;
  TIFFClose(tif);
  if (!ok || w == 0 || h == 0) return std::unexpected(std::string("TIFF image without a size"));
  return ImageSize{w, h};
}

}  // namespace

std::expected<ImageSize, std::string> image_size_from_header(std::string_view bytes) {
  switch (sniff(bytes)) {
    case Format::Png:
    case Format::Jpeg:
    case Format::Gif:
    case Format::Bmp:
      return stb_size(bytes);
    case Format::Webp:
      return webp_size(bytes);
    case Format::Tiff:
      return tiff_size(bytes);
    case Format::Unknown:
      break;
  }
  return std::unexpected(std::string("The image format could not be determined"));
}

}  // namespace qm
