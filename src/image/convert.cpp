/*
 * Rewrites pictures into other 8-bit layouts, each time into a newly allocated picture unless the
 * source can be moved through unchanged. One rounding rule, sample8, serves every reduction from
 * 16 bits, so the different routes agree on each sample. Pictures with alpha bound for plain RGB
 * go first to 8-bit RGBA and then through a table that mixes them with white. A failed allocation
 * is returned to the caller as it is.
 */
#include "image/convert.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace qm::image {

namespace {

// One sample of the source as an 8-bit value.
inline uint8_t sample8(const uint8_t* p, uint8_t bytes_per_sample) {
  if (bytes_per_sample == 1) return *p;
  uint16_t v;
  std::memcpy(&v, p, 2);
  // Adding 32767, just under half the divisor, rounds to the nearest value: 128 gives 65407 /
  // 65535 = 0 and 129 gives 65662 / 65535 = 1. The top value 65535 gives exactly 255.
  return static_cast<uint8_t>((uint32_t{v} * 255 + 32767) / 65535);
}

// Writes every pixel of src into an 8-bit picture of out_channels (3 or 4).
std::expected<Image, Error> to_channels(const Image& src, uint8_t out_channels) {
  const Layout in = src.layout();
  auto out = Image::allocate(Info{src.width(), src.height(), Layout{out_channels, 1}});
  if (!out) return out;
  const uint32_t bps = in.bytes_per_sample;
  const uint32_t step = in.pixel_bytes();
  for (uint32_t y = 0; y < src.height(); ++y) {
    const uint8_t* s = src.row(y);
    uint8_t* d = out->row(y);
    // A source already in the target layout needs no per-sample work, so its rows are copied
    // whole.
    if (in == Layout{out_channels, 1}) {
      std::memcpy(d, s, src.info().row_bytes());
      continue;
    }
    for (uint32_t x = 0; x < src.width(); ++x, s += step, d += out_channels) {
      uint8_t r, g, b, a = 255;
      if (in.is_colour()) {
        r = sample8(s, in.bytes_per_sample);
        g = sample8(s + bps, in.bytes_per_sample);
        b = sample8(s + 2 * bps, in.bytes_per_sample);
        if (in.channels == 4) a = sample8(s + 3 * bps, in.bytes_per_sample);
      } else {
        // Grey fills all three colours; a second channel, where present, is alpha and not a
        // colour.
        r = g = b = sample8(s, in.bytes_per_sample);
        if (in.channels == 2) a = sample8(s + bps, in.bytes_per_sample);
      }
      d[0] = r;
      d[1] = g;
      d[2] = b;
      if (out_channels == 4) d[3] = a;
    }
  }
  return out;
}

}  // namespace

std::expected<Image, Error> to_rgb8(const Image& src) { return to_channels(src, 3); }
std::expected<Image, Error> to_rgba8(const Image& src) { return to_channels(src, 4); }

void samples_to_8bit(const uint8_t* src16, uint8_t* dst, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = sample8(src16 + i * 2, 2);
}

std::expected<Image, Error> to_8bit(Image&& src) {
  if (src.layout().bytes_per_sample == 1) return std::move(src);
  const Info& in = src.info();
  auto out = Image::allocate(Info{in.width, in.height, Layout{in.layout.channels, 1}});
  if (!out) return out;
  const uint64_t samples = uint64_t{in.width} * in.height * in.layout.channels;
  const uint8_t* s = src.data();
  uint8_t* d = out->data();
  // Handles the whole picture as one run of samples, which relies on rows lying back to back
  // without padding in both buffers.
  samples_to_8bit(s, d, static_cast<size_t>(samples));
  return out;
}

std::expected<Image, Error> flatten_on_white(const Image& rgba) {
  if (rgba.layout() != Layout{4, 1}) return fail(Error::Kind::Unsupported, "flattening needs 8-bit RGBA");
  auto out = Image::allocate(Info{rgba.width(), rgba.height(), Layout{3, 1}});
  if (!out) return out;
  // The 256 alphas give 256 tables of 256 values: the float rule evaluated once per pair.
  static const auto table = [] {
    // Built once, on the first call, and shared by all later ones. Entry a * 256 + c holds colour
    // c at alpha a: alpha 0 gives 255 for every c, alpha 255 gives c itself, and alpha 128 over
    // black gives 127.
    std::vector<uint8_t> t(256 * 256);
    for (int a = 0; a < 256; ++a) {
      const float f = static_cast<float>(a) / 255.0f;
      for (int c = 0; c < 256; ++c) {
        const float v = std::round(static_cast<float>(c) * f + (1.0f - f) * 255.0f);
        t[a * 256 + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
    return t;
  }();
  for (uint32_t y = 0; y < rgba.height(); ++y) {
    const uint8_t* s = rgba.row(y);
    uint8_t* d = out->row(y);
    for (uint32_t x = 0; x < rgba.width(); ++x, s += 4, d += 3) {
      // The pixel's alpha picks a row of 256 entries, which then serves all three colours.
      const uint8_t* t = table.data() + s[3] * 256;
      d[0] = t[s[0]];
      d[1] = t[s[1]];
      d[2] = t[s[2]];
    }
  }
  return out;
}

std::expected<Image, Error> to_rgb8_on_white(const Image& src) {
  if (!src.layout().has_alpha()) return to_rgb8(src);
  // flatten_on_white takes only 8-bit RGBA, so grey with alpha and 16-bit samples are brought to
  // that layout first.
  auto rgba = to_rgba8(src);
  if (!rgba) return rgba;
  return flatten_on_white(*rgba);
}

std::expected<Image, Error> apply_orientation(Image&& src, unsigned orientation) {
  // Tested before the sample size, so a 16-bit picture that needs no turning passes through
  // instead of being refused.
  if (orientation < 2 || orientation > 8) return std::move(src);
  if (src.layout().bytes_per_sample != 1) return fail(Error::Kind::Unsupported, "turning needs 8-bit samples");
  const uint32_t w = src.width(), h = src.height();
  // Orientations 5 to 8 exchange the axes, so the output is h wide and w high.
  const bool swap = orientation >= 5;
  auto out = Image::allocate(Info{swap ? h : w, swap ? w : h, src.layout()});
  if (!out) return out;
  const uint32_t n = src.layout().pixel_bytes();
  const uint32_t ow = out->width();
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* s = src.row(y);
    for (uint32_t x = 0; x < w; ++x, s += n) {
      // Where source pixel (x, y) lands in the upright picture.
      uint32_t dx = x, dy = y;
      switch (orientation) {
        case 2: dx = w - 1 - x; break;
        case 3: dx = w - 1 - x; dy = h - 1 - y; break;
        case 4: dy = h - 1 - y; break;
        case 5: dx = y; dy = x; break;
        // A quarter turn clockwise: in a 3 × 2 picture, source (0, 0) lands at (1, 0), the top
        // right corner of the 2 × 3 output.
        case 6: dx = h - 1 - y; dy = x; break;
        case 7: dx = h - 1 - y; dy = w - 1 - x; break;
        case 8: dx = y; dy = w - 1 - x; break;
      }
      // The row offset is widened to 64 bits before it is multiplied, so large pictures cannot
      // wrap it.
      std::memcpy(out->data() + (uint64_t{dy} * ow + dx) * n, s, n);
    }
  }
  return out;
}

}  // namespace qm::image
