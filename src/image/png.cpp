// PNG through libpng, with our own error handler: libpng's errors jump back here and become
// error values. Everything libpng's jump may skip lives in PngState, outside the jumping frame.
//
// The usual picture (8- or 16-bit grey, grey and alpha, RGB or RGBA, not interlaced, no
// transparent colour) is first tried the quick way: its compressed data inflated at once by
// libdeflate, which is several times quicker than the stream inflater libpng drives, and its rows
// unfiltered here. That way gives the very samples libpng gives; whatever it does not take as it
// is (a damaged or unusual file, a picture too large to inflate whole) goes to libpng, which
// decides.
#include <libdeflate.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>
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


// The quick way. Its compressed data and its filtered rows are held whole: pictures whose
// filtered rows need more than this are read by libpng row by row.
constexpr uint64_t kWholeInflateMax = uint64_t{128} << 20;

uint32_t png_be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// A chunk's CRC-32 (of its type and data) is the one it carries.
bool chunk_crc_ok(std::span<const uint8_t> bytes, size_t at, uint32_t len) {
  return libdeflate_crc32(0, bytes.data() + at + 4, size_t{len} + 4) == png_be32(bytes.data() + at + 8 + len);
}

struct WholePlan {
  Info out;
  uint32_t bpp = 0;        // bytes per pixel, as the filters count them
  uint64_t row_bytes = 0;  // without the filter byte
  std::vector<std::span<const uint8_t>> idat;
};

// The plan of a picture the quick way takes, or none. Its critical chunks must be only IHDR and
// IDAT (their CRCs right), its ancillary ones before the data anything but tRNS; what follows
// the data is not read, as libpng does not read it either.
std::optional<WholePlan> plan_whole(std::span<const uint8_t> bytes, const DecodeLimits& limits) {
  if (bytes.size() < 33 || png_be32(bytes.data() + 8) != 13 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0 ||
      !chunk_crc_ok(bytes, 8, 13))
    return std::nullopt;
  const uint8_t* h = bytes.data() + 16;
  const uint32_t w = png_be32(h), ht = png_be32(h + 4);
  const uint8_t depth = h[8], type = h[9];
  if (w == 0 || ht == 0 || w > PNG_UINT_31_MAX || ht > PNG_UINT_31_MAX || (depth != 8 && depth != 16) || h[10] != 0 ||
      h[11] != 0 || h[12] != 0)
    return std::nullopt;
  uint8_t channels = 0;
  switch (type) {
    case PNG_COLOR_TYPE_GRAY: channels = 1; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
    case PNG_COLOR_TYPE_RGB: channels = 3; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; break;
    default: return std::nullopt;
  }
  WholePlan plan;
  plan.out = Info{w, ht, Layout{channels, static_cast<uint8_t>(depth / 8)}};
  plan.bpp = channels * depth / 8u;
  plan.row_bytes = uint64_t{w} * plan.bpp;
  if (plan.out.byte_size() > limits.max_pixel_bytes || uint64_t{ht} * (plan.row_bytes + 1) > kWholeInflateMax)
    return std::nullopt;
  size_t at = 33;
  while (at < bytes.size()) {
    if (bytes.size() - at < 12) return std::nullopt;
    const uint32_t len = png_be32(bytes.data() + at);
    if (len > PNG_UINT_31_MAX || bytes.size() - at - 12 < len) return std::nullopt;
    const uint8_t* kind = bytes.data() + at + 4;
    for (int i = 0; i < 4; ++i)
      if (!((kind[i] >= 'A' && kind[i] <= 'Z') || (kind[i] >= 'a' && kind[i] <= 'z'))) return std::nullopt;
    if (std::memcmp(kind, "IDAT", 4) == 0) {
      if (!chunk_crc_ok(bytes, at, len)) return std::nullopt;
      plan.idat.push_back(bytes.subspan(at + 8, len));
    } else if (!plan.idat.empty()) {
      break;
    } else if ((kind[0] & 0x20) == 0 || std::memcmp(kind, "tRNS", 4) == 0) {
      return std::nullopt;  // a palette, another critical chunk or transparency: libpng's work
    }
    at += size_t{len} + 12;
  }
  if (plan.idat.empty()) return std::nullopt;
  return plan;
}

uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
  const int p = int{a} + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes a row's filter in place; prior is the row above, already unfiltered (zeros for the
// first row).
void unfilter_row(uint8_t filter, uint8_t* row, const uint8_t* prior, size_t n, size_t bpp) {
  switch (filter) {
    case PNG_FILTER_VALUE_SUB:
      for (size_t i = bpp; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
      break;
    case PNG_FILTER_VALUE_UP:
      for (size_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
      break;
    case PNG_FILTER_VALUE_AVG:
      for (size_t i = 0; i < bpp; ++i) row[i] = static_cast<uint8_t>(row[i] + (prior[i] >> 1));
      for (size_t i = bpp; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + ((row[i - bpp] + prior[i]) >> 1));
      break;
    case PNG_FILTER_VALUE_PAETH:
      for (size_t i = 0; i < bpp; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
      for (size_t i = bpp; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + paeth(row[i - bpp], prior[i], prior[i - bpp]));
      break;
    default: break;
  }
}

// Room kept by a thread from one picture to the next, so that each picture does not fault in
// fresh pages; given back once it grew past kKeptRoom.
struct ThreadBuffer {
  static constexpr size_t kKeptRoom = size_t{32} << 20;
  std::unique_ptr<uint8_t[]> data;
  size_t room = 0;
  bool fit(size_t n) {
    if (n <= room && data) return true;
    data.reset(new (std::nothrow) uint8_t[std::max<size_t>(n, 1)]);
    room = data ? n : 0;
    return data != nullptr;
  }
  void trim() {
    if (room > kKeptRoom) {
      data.reset();
      room = 0;
    }
  }
};
thread_local ThreadBuffer t_joined, t_rows;

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The picture decoded the quick way, or none when that way does not take it (nothing has been
// handed to the sink then).
std::optional<std::expected<Info, Error>> decode_whole(std::span<const uint8_t> bytes, RowSink& sink,
                                                       const DecodeLimits& limits) {
  auto plan = plan_whole(bytes, limits);
  if (!plan) return std::nullopt;
  std::span<const uint8_t> stream = plan->idat.front();
  ThreadBuffer& joined = t_joined;
  if (plan->idat.size() > 1) {
    size_t total = 0;
    for (const auto& part : plan->idat) total += part.size();
    if (!joined.fit(total)) return std::nullopt;
    size_t at = 0;
    for (const auto& part : plan->idat) {
      std::memcpy(joined.data.get() + at, part.data(), part.size());
      at += part.size();
    }
    stream = std::span<const uint8_t>(joined.data.get(), total);
  }
  // The zlib header: deflate with the full 32 KiB window, no preset dictionary (a smaller
  // window is left to libpng, which holds a stream to it where this inflater would not). Its
  // checksum at the end is not checked (libpng is told the same, the chunks' CRCs guard it).
  if (stream.size() < 2 || (stream[0] & 0x0F) != 8 || (stream[0] >> 4) != 7 || (stream[1] & 0x20) != 0 ||
      ((unsigned{stream[0]} << 8) | stream[1]) % 31 != 0)
    return std::nullopt;
  const uint64_t stride = plan->row_bytes + 1;
  const size_t filtered = static_cast<size_t>(uint64_t{plan->out.height} * stride);
  ThreadBuffer& rows = t_rows;
  if (!rows.fit(filtered)) return std::nullopt;
  uint8_t* const buf = rows.data.get();
  // Buffers that grew for one large picture are not kept for the next.
  struct GiveBack {
    ~GiveBack() {
      t_joined.trim();
      t_rows.trim();
    }
  } give_back;
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater(libdeflate_alloc_decompressor());
  if (!inflater) return std::nullopt;
  size_t got = 0;
  if (libdeflate_deflate_decompress(inflater.get(), stream.data() + 2, stream.size() - 2, buf, filtered, &got) !=
          LIBDEFLATE_SUCCESS ||
      got != filtered)
    return std::nullopt;
  for (uint32_t y = 0; y < plan->out.height; ++y)
    if (buf[y * stride] > PNG_FILTER_VALUE_PAETH) return std::nullopt;

  if (auto started = start(sink, plan->out, limits); !started) return std::unexpected(started.error());
  const size_t n = static_cast<size_t>(plan->row_bytes);
  const std::vector<uint8_t> zeros(n, 0);
  const uint8_t* prior = zeros.data();
  for (uint32_t y = 0; y < plan->out.height; ++y) {
    uint8_t* row = buf + y * stride + 1;
    unfilter_row(row[-1], row, prior, n, plan->bpp);
    prior = row;
  }
  // Rows are handed on once all are unfiltered: the 16-bit swap must not reach a row that is
  // still the prior of the next.
  for (uint32_t y = 0; y < plan->out.height; ++y) {
    uint8_t* row = buf + y * stride + 1;
    if (plan->out.layout.bytes_per_sample == 2)
      for (size_t i = 0; i + 1 < n; i += 2) std::swap(row[i], row[i + 1]);
    sink.row(row);
  }
  return plan->out;
}

}  // namespace

std::expected<Info, Error> decode_png(std::span<const uint8_t> bytes, RowSink& sink, const DecodeLimits& limits) {
  if (bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0) {
    if (auto whole = decode_whole(bytes, sink, limits)) return *whole;
  }
  return decode_png_libpng(bytes, sink, limits);
}

std::expected<Info, Error> decode_png_libpng(std::span<const uint8_t> bytes, RowSink& sink,
                                             const DecodeLimits& limits) {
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
