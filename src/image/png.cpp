// PNG through libpng, with our own error handler: libpng's errors jump back here and become
// error values. Everything libpng's jump may skip lives in PngState, outside the jumping frame.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "image/codecs.h"

namespace qm::image::detail {

namespace {

struct PngState {
  std::span<const uint8_t> bytes;
  size_t pos = 0;
  char message[256] = {};
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::optional<Error> error;  // a failure of ours (limit, sink), not libpng's
  Info out;
  Image image;                       // interlaced pictures are read whole
  std::vector<png_bytep> row_pointers;
  std::vector<uint8_t> row;          // other pictures one row at a time
};

void on_error(png_structp png, png_const_charp msg) {
  auto* s = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(s->message, sizeof s->message, "%s", msg ? msg : "PNG error");
  png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep out, size_t n) {
  auto* s = static_cast<PngState*>(png_get_io_ptr(png));
  if (n > s->bytes.size() - s->pos) png_error(png, "the file ends before the picture does");
  std::memcpy(out, s->bytes.data() + s->pos, n);
  s->pos += n;
}

// The output layout that the transforms below give, known from the header alone.
Info planned_output(const PngState& s) {
  const png_uint_32 w = png_get_image_width(s.png, s.info);
  const png_uint_32 h = png_get_image_height(s.png, s.info);
  const int type = png_get_color_type(s.png, s.info);
  const int depth = png_get_bit_depth(s.png, s.info);
  uint8_t channels = 1;
  if (type == PNG_COLOR_TYPE_GRAY_ALPHA) channels = 2;
  if (type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_PALETTE) channels = 3;
  if (type == PNG_COLOR_TYPE_RGB_ALPHA) channels = 4;
  if ((channels == 1 || channels == 3) && png_get_valid(s.png, s.info, PNG_INFO_tRNS)) ++channels;
  return Info{w, h, Layout{channels, static_cast<uint8_t>(depth == 16 ? 2 : 1)}};
}

// Steps that build C++ objects run in functions of their own, so that no such object is alive
// in the frame that libpng's error may jump back to.
bool begin_output(PngState& s, RowSink& sink, const DecodeLimits& limits) {
  auto started = start(sink, s.out, limits);
  if (!started) s.error = started.error();
  return started.has_value();
}

bool make_buffers(PngState& s, bool whole, const DecodeLimits& limits) {
  if (!whole) {
    s.row.resize(s.out.row_bytes());
    return true;
  }
  auto img = Image::allocate(s.out, limits.max_pixel_bytes);
  if (!img) {
    s.error = img.error();
    return false;
  }
  s.image = std::move(*img);
  s.row_pointers.resize(s.out.height);
  for (uint32_t y = 0; y < s.out.height; ++y) s.row_pointers[y] = s.image.row(y);
  return true;
}

// The decoding proper. True on success; false with s.error or s.message set.
bool run(PngState& s, RowSink& sink, const DecodeLimits& limits) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_set_read_fn(s.png, &s, on_read);
  // Our pixel limit decides what is too large; libpng's own limits stay for its chunk memory.
  png_set_user_limits(s.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_chunk_cache_max(s.png, 1000);
  png_set_chunk_malloc_max(s.png, png_alloc_size_t{8} << 20);
  // The chunk CRCs already guard the compressed bytes; zlib's second checksum over every
  // inflated byte costs a sixth of the decoding.
  png_set_option(s.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  png_read_info(s.png, s.info);

  s.out = planned_output(s);
  // Checked before png_read_update_info, which already allocates row buffers.
  if (!begin_output(s, sink, limits)) return false;

  const int type = png_get_color_type(s.png, s.info);
  const int depth = png_get_bit_depth(s.png, s.info);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(s.png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(s.png);
  if (png_get_valid(s.png, s.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(s.png);
  if (depth == 16) png_set_swap(s.png);  // PNG stores big-endian samples
  const int passes = png_set_interlace_handling(s.png);
  png_read_update_info(s.png, s.info);
  if (png_get_rowbytes(s.png, s.info) != s.out.row_bytes()) png_error(s.png, "unexpected row layout");

  if (!make_buffers(s, passes > 1, limits)) return false;
  if (passes > 1) {
    png_read_image(s.png, s.row_pointers.data());
  } else {
    for (uint32_t y = 0; y < s.out.height; ++y) {
      png_read_row(s.png, s.row.data(), nullptr);
      sink.row(s.row.data());
    }
  }
  return true;
}

}  // namespace

std::expected<Info, Error> decode_png(std::span<const uint8_t> bytes, RowSink& sink, const DecodeLimits& limits) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    return fail(Error::Kind::Corrupt, "not a PNG file (no PNG signature)");
  }
  PngState s;
  s.bytes = bytes;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, on_error, on_warning);
  if (!s.png) return fail(Error::Kind::TooLarge, "out of memory for the PNG decoder");
  s.info = png_create_info_struct(s.png);
  if (!s.info) {
    png_destroy_read_struct(&s.png, nullptr, nullptr);
    return fail(Error::Kind::TooLarge, "out of memory for the PNG decoder");
  }
  const bool ok = run(s, sink, limits);
  png_destroy_read_struct(&s.png, &s.info, nullptr);
  if (!ok) {
    if (s.error) return std::unexpected(*s.error);
    return fail(Error::Kind::Corrupt, std::string("PNG: ") + s.message);
  }
  if (s.image.data()) sink.whole(std::move(s.image));
  return s.out;
}

}  // namespace qm::image::detail
