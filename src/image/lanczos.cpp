#include "image/lanczos.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "image/box_resize.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qm::image {

namespace {

constexpr double kLobes = 3.0;

double sinc(double x) {
  if (x == 0) return 1.0;
  x *= std::numbers::pi;
  return std::sin(x) / x;
}

double lanczos(double x) { return x > -kLobes && x < kLobes ? sinc(x) * sinc(x / kLobes) : 0.0; }

// For each output position along one axis: its first source index and its weights, which sum
// to 1. Weights are held in 14-bit fixed point so that the inner loops stay in integers.
struct Taps {
  std::vector<uint32_t> first;
  std::vector<uint32_t> count;
  std::vector<int32_t> weights;  // `stride` per position, zero past count
  uint32_t stride = 0;
};

constexpr int kShift = 14;

Taps taps_for(uint32_t src, uint32_t dst) {
  const double ratio = static_cast<double>(src) / dst;
  const double scale = std::max(ratio, 1.0);
  const double support = kLobes * scale;
  Taps t;
  t.stride = static_cast<uint32_t>(std::ceil(support)) * 2 + 1;
  t.first.resize(dst);
  t.count.resize(dst);
  t.weights.assign(size_t{dst} * t.stride, 0);
  std::vector<double> w(t.stride);
  for (uint32_t i = 0; i < dst; ++i) {
    const double center = (i + 0.5) * ratio;
    const auto lo = static_cast<int64_t>(std::floor(center - support + 0.5));
    const auto hi = static_cast<int64_t>(std::floor(center + support + 0.5));
    const auto left = static_cast<uint32_t>(std::clamp<int64_t>(lo, 0, int64_t{src} - 1));
    auto right = static_cast<uint32_t>(std::clamp<int64_t>(hi, int64_t{left} + 1, src));
    right = std::min(right, left + t.stride);
    double sum = 0;
    for (uint32_t k = left; k < right; ++k) {
      w[k - left] = lanczos((k + 0.5 - center) / scale);
      sum += w[k - left];
    }
    t.first[i] = left;
    t.count[i] = right - left;
    if (sum == 0) sum = 1;  // cannot happen: the nearest sample lies within half a pixel
    // Rounded so that the fixed-point weights sum to exactly 1 << kShift.
    int32_t* out = t.weights.data() + size_t{i} * t.stride;
    double acc = 0;
    int32_t given = 0;
    for (uint32_t k = 0; k < right - left; ++k) {
      acc += w[k] / sum;
      const auto upto = static_cast<int32_t>(std::lround(acc * (1 << kShift)));
      out[k] = upto - given;
      given = upto;
    }
  }
  return t;
}

inline uint8_t clamp8(int32_t v) {
  v = (v + (1 << (kShift - 1))) >> kShift;
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

template <int C>
void rows_pass(const Image& src, Image& out, const Taps& tx) {
  const uint32_t ow = out.width();
  for (uint32_t y = 0; y < src.height(); ++y) {
    const uint8_t* s = src.row(y);
    uint8_t* d = out.row(y);
    for (uint32_t x = 0; x < ow; ++x) {
      const int32_t* wt = tx.weights.data() + size_t{x} * tx.stride;
      const uint8_t* p = s + size_t{tx.first[x]} * C;
      int32_t acc[C] = {};
      for (uint32_t k = 0; k < tx.count[x]; ++k, p += C) {
        for (int c = 0; c < C; ++c) acc[c] += wt[k] * p[c];
      }
      for (int c = 0; c < C; ++c) d[size_t{x} * C + c] = clamp8(acc[c]);
    }
  }
}

void columns_pass_scalar(const Image& mid, Image& out, const Taps& ty, size_t from) {
  const size_t row = mid.info().row_bytes();
  for (uint32_t y = 0; y < out.height(); ++y) {
    const int32_t* wt = ty.weights.data() + size_t{y} * ty.stride;
    uint8_t* d = out.row(y);
    for (size_t i = from; i < row; ++i) {
      int32_t acc = 0;
      for (uint32_t k = 0; k < ty.count[y]; ++k) acc += wt[k] * mid.row(ty.first[y] + k)[i];
      d[i] = clamp8(acc);
    }
  }
}

#if defined(__SSE2__)
// The same sums in vector lanes. Every weight fits 16 bits (none is above 1 << kShift in size)
// and the sums are of integers, so the order of the additions changes nothing: the pixels are
// those of the loops above. Two taps go at once: their samples interleaved as 16-bit pairs,
// multiplied by the pair of weights and added (madd).

inline __m128i weight_pair(int32_t w0, int32_t w1) {
  return _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(w1) << 16) | static_cast<uint16_t>(w0)));
}

// Rounds four sums as clamp8 does and packs them to bytes (lowest lane first).
inline __m128i round_pack(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i half = _mm_set1_epi32(1 << (kShift - 1));
  auto shift = [&](__m128i v) { return _mm_srai_epi32(_mm_add_epi32(v, half), kShift); };
  return _mm_packus_epi16(_mm_packs_epi32(shift(a), shift(b)), _mm_packs_epi32(shift(c), shift(d)));
}

// A pixel of C (3 or 4) samples as 16-bit lanes; never reads past its own bytes.
template <int C>
inline __m128i pixel16(const uint8_t* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, C);
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v)), _mm_setzero_si128());
}

template <int C>
void rows_pass_vector(const Image& src, Image& out, const Taps& tx) {
  const uint32_t ow = out.width();
  for (uint32_t y = 0; y < src.height(); ++y) {
    const uint8_t* s = src.row(y);
    uint8_t* d = out.row(y);
    for (uint32_t x = 0; x < ow; ++x) {
      const int32_t* wt = tx.weights.data() + size_t{x} * tx.stride;
      const uint8_t* p = s + size_t{tx.first[x]} * C;
      const uint32_t n = tx.count[x];
      __m128i acc = _mm_setzero_si128();
      uint32_t k = 0;
      for (; k + 1 < n; k += 2) {
        const __m128i pair = _mm_unpacklo_epi16(pixel16<C>(p + size_t{k} * C), pixel16<C>(p + size_t{k + 1} * C));
        acc = _mm_add_epi32(acc, _mm_madd_epi16(pair, weight_pair(wt[k], wt[k + 1])));
      }
      if (k < n) {
        const __m128i one = _mm_unpacklo_epi16(pixel16<C>(p + size_t{k} * C), _mm_setzero_si128());
        acc = _mm_add_epi32(acc, _mm_madd_epi16(one, weight_pair(wt[k], 0)));
      }
      const uint32_t px = static_cast<uint32_t>(_mm_cvtsi128_si32(round_pack(acc, acc, acc, acc)));
      std::memcpy(d + size_t{x} * C, &px, C);
    }
  }
}

// 16 bytes of a row at a time, every tap of an output row summed in registers.
void columns_pass_vector(const Image& mid, Image& out, const Taps& ty) {
  const size_t row = mid.info().row_bytes();
  const size_t whole = row / 16 * 16;
  const __m128i zero = _mm_setzero_si128();
  std::vector<const uint8_t*> rows(ty.stride + 1);
  for (uint32_t y = 0; y < out.height(); ++y) {
    const int32_t* wt = ty.weights.data() + size_t{y} * ty.stride;
    const uint32_t n = ty.count[y];
    for (uint32_t k = 0; k < n; ++k) rows[k] = mid.row(ty.first[y] + k);
    uint8_t* d = out.row(y);
    for (size_t i = 0; i < whole; i += 16) {
      __m128i acc[4] = {zero, zero, zero, zero};
      for (uint32_t k = 0; k < n; k += 2) {
        const bool pair = k + 1 < n;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i));
        const __m128i b = pair ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + i)) : zero;
        const __m128i w = weight_pair(wt[k], pair ? wt[k + 1] : 0);
        const __m128i lo = _mm_unpacklo_epi8(a, b), hi = _mm_unpackhi_epi8(a, b);  // a0 b0 a1 b1 ...
        acc[0] = _mm_add_epi32(acc[0], _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), w));
        acc[1] = _mm_add_epi32(acc[1], _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), w));
        acc[2] = _mm_add_epi32(acc[2], _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), w));
        acc[3] = _mm_add_epi32(acc[3], _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), w));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), round_pack(acc[0], acc[1], acc[2], acc[3]));
    }
  }
  columns_pass_scalar(mid, out, ty, whole);
}
#endif

template <int C>
void rows_any(const Image& src, Image& out, const Taps& tx) {
#if defined(__SSE2__)
  if constexpr (C >= 3) return rows_pass_vector<C>(src, out, tx);
#endif
  rows_pass<C>(src, out, tx);
}

void columns_pass(const Image& mid, Image& out, const Taps& ty) {
#if defined(__SSE2__)
  columns_pass_vector(mid, out, ty);
#else
  columns_pass_scalar(mid, out, ty, 0);
#endif
}

}  // namespace

std::expected<Image, Error> resize_lanczos3(const Image& src, uint32_t w, uint32_t h) {
  const Layout layout = src.layout();
  if (layout.bytes_per_sample != 1) return fail(Error::Kind::Unsupported, "resizing needs 8-bit samples");
  if (w == 0 || h == 0 || src.width() == 0 || src.height() == 0)
    return fail(Error::Kind::Corrupt, "resizing to or from an empty picture");
  auto mid = Image::allocate(Info{w, src.height(), layout});
  if (!mid) return mid;
  auto out = Image::allocate(Info{w, h, layout});
  if (!out) return out;
  const Taps tx = taps_for(src.width(), w);
  switch (layout.channels) {
    case 1: rows_any<1>(src, *mid, tx); break;
    case 2: rows_any<2>(src, *mid, tx); break;
    case 3: rows_any<3>(src, *mid, tx); break;
    default: rows_any<4>(src, *mid, tx); break;
  }
  columns_pass(*mid, *out, taps_for(src.height(), h));
  return out;
}

std::expected<Image, Error> fit_lanczos3(Image&& src, uint32_t box_w, uint32_t box_h) {
  const Size to = fit_within(src.width(), src.height(), box_w, box_h);
  if (to.width == src.width() && to.height == src.height()) return std::move(src);
  return resize_lanczos3(src, to.width, to.height);
}

}  // namespace qm::image
