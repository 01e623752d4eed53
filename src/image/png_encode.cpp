/*
 * Encodes tightly packed 8-bit pixels as a PNG held in a string, favouring speed over size. The
 * entry function owns the sink and the libpng structs, while write_png makes the libpng calls that
 * may jump. Compressed bytes reach the sink through the write callback, and an error leaves its
 * text there before the jump turns it into a false return.
 */
#include "image/png_encode.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>

namespace qm {

namespace {

struct Sink {
  std::string out;
  std::string error;
};

void on_write(png_structp png, png_bytep data, png_size_t n) {
  static_cast<Sink*>(png_get_io_ptr(png))->out.append(reinterpret_cast<const char*>(data), n);
}
// Nothing to flush: on_write has already appended the bytes to the string.
void on_flush(png_structp) {}

// libpng's own handler prints and aborts; ours keeps the message and leaves through longjmp.
[[noreturn]] void on_error(png_structp png, png_const_charp msg) {
  auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
  if (sink->error.empty()) sink->error = msg ? msg : "PNG encoding failed";
  png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

int color_type_of(uint8_t channels) {
  switch (channels) {
    case 1: return PNG_COLOR_TYPE_GRAY;
    case 2: return PNG_COLOR_TYPE_GRAY_ALPHA;
    case 3: return PNG_COLOR_TYPE_RGB;
    default: return PNG_COLOR_TYPE_RGB_ALPHA;
  }
}

// Kept apart from the function that owns non-trivial locals: longjmp must not skip their
// destructors.
bool write_png(png_structp png, png_infop info, const uint8_t* pixels, uint32_t width, uint32_t height,
               uint8_t channels) {
  // A libpng error in any call below lands here a second time with a nonzero value.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, width, height, 8, color_type_of(channels), PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, Z_BEST_SPEED);
  // libpng picks a filter for each row by a heuristic, which helps offset the fast compression
  // level.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_write_info(png, info);
  // Rows have no padding: at width 5 with 3 channels the stride is 15, so row 2 starts at byte 30.
  const size_t stride = size_t{width} * channels;
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(pixels + stride * y));
  png_write_end(png, info);
  return true;
}

}  // namespace

std::expected<std::string, std::string> encode_png_fast(const uint8_t* pixels, uint32_t width, uint32_t height,
                                                        uint8_t channels) {
  // Leaves 4 as the only count that reaches the default case of color_type_of.
  if (channels < 1 || channels > 4) return std::unexpected(std::string("unsupported number of channels"));
  Sink sink;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_error, on_warning);
  if (!png) return std::unexpected(std::string("out of memory"));
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return std::unexpected(std::string("out of memory"));
  }
  png_set_write_fn(png, &sink, on_write, on_flush);
  const bool ok = write_png(png, info, pixels, width, height, channels);
  // Reached after success and failure alike, since the jump ends inside write_png.
  png_destroy_write_struct(&png, &info);
  if (!ok) return std::unexpected(sink.error);
  return std::move(sink.out);
}

}  // namespace qm
