// TIFF through libtiff, reading from memory with our own error handlers (libtiff's default ones
// print to stderr): the first directory only, as 8-bit RGBA (RGB when the file has no alpha).
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <bit>
#include <cstring>

#include "image/codecs.h"

namespace qm::image::detail {

static_assert(std::endian::native == std::endian::little, "RGBA words are read as bytes R, G, B, A");

namespace {

struct TiffSource {
  std::span<const uint8_t> bytes;
  uint64_t pos = 0;
  std::string error;
};

tmsize_t tiff_read(thandle_t h, void* buf, tmsize_t size) {
  auto* s = static_cast<TiffSource*>(h);
  if (size <= 0 || s->pos >= s->bytes.size()) return 0;
  const size_t n = std::min<size_t>(static_cast<size_t>(size), s->bytes.size() - s->pos);
  std::memcpy(buf, s->bytes.data() + s->pos, n);
  s->pos += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return -1; }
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

int on_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* s = static_cast<TiffSource*>(user);
  if (s->error.empty()) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    s->error = module ? std::string(module) + ": " + buf : std::string(buf);
  }
  return 1;  // handled: libtiff prints nothing
}
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  TIFF* tif;
  ~TiffCloser() { TIFFClose(tif); }
};

// Opens the bytes; libtiff allocates at most max_alloc at once on our behalf.
TIFF* open_tiff(TiffSource& src, tmsize_t max_alloc) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(opts, on_error, &src);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, on_warning, &src);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, max_alloc);
  // Opening reads the header and the first directory only; "m": never map the bytes.
  TIFF* tif = TIFFClientOpenExt("image", "rm", &src, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size,
                                tiff_map, tiff_unmap, opts);
  TIFFOpenOptionsFree(opts);
  return tif;
}

std::string tiff_text(const TiffSource& src, const char* fallback) {
  return "TIFF: " + (src.error.empty() ? std::string(fallback) : src.error);
}

}  // namespace

std::expected<ImageSize, std::string> tiff_header_size(std::span<const uint8_t> bytes) {
  TiffSource src{bytes};
  // A damaged directory must not make libtiff allocate without bound.
  TIFF* tif = open_tiff(src, tmsize_t{64} << 20);
  if (!tif) return std::unexpected(src.error.empty() ? std::string("invalid TIFF header") : src.error);
  TiffCloser closer{tif};
  uint32_t w = 0, h = 0;
  const bool ok = TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) == 1 && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) == 1;
  if (!ok || w == 0 || h == 0) return std::unexpected(std::string("TIFF image without a size"));
  return ImageSize{w, h};
}

std::expected<Info, Error> decode_tiff(std::span<const uint8_t> bytes, RowSink& sink, const DecodeLimits& limits) {
  TiffSource src{bytes};
  TIFF* tif = open_tiff(src, static_cast<tmsize_t>(limits.max_pixel_bytes));
  if (!tif) return fail(Error::Kind::Corrupt, tiff_text(src, "not a TIFF file"));
  TiffCloser closer{tif};
  uint32_t w = 0, h = 0;
  if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) != 1 || TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) != 1) {
    return fail(Error::Kind::Corrupt, "TIFF: no picture size");
  }
  uint16_t extra = 0;
  uint16_t* extra_types = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &extra_types);
  const Info rgba{w, h, Layout{4, 1}};
  if (auto started = start(sink, extra > 0 ? rgba : Info{w, h, Layout{3, 1}}, limits); !started) {
    return std::unexpected(started.error());
  }
  // The RGBA reader needs the 4-byte buffer even when the picture ends up RGB.
  if (rgba.byte_size() > limits.max_pixel_bytes) return too_large(rgba, limits.max_pixel_bytes);
  char why[1024] = {};
  if (!TIFFRGBAImageOK(tif, why)) return fail(Error::Kind::Unsupported, std::string("TIFF: ") + why);
  auto img = Image::allocate(rgba, limits.max_pixel_bytes);
  if (!img) return std::unexpected(img.error());
  // Packed ABGR words: in memory R, G, B, A on this little-endian machine.
  if (!TIFFReadRGBAImageOriented(tif, w, h, reinterpret_cast<uint32_t*>(img->data()), ORIENTATION_TOPLEFT, 1)) {
    return fail(Error::Kind::Corrupt, tiff_text(src, "the pixels could not be read"));
  }
  if (extra == 0) img->drop_alpha_rgba8();
  const Info out = img->info();
  sink.whole(std::move(*img));
  return out;
}

}  // namespace qm::image::detail
