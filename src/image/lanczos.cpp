#include "image/lanczos.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "image/box_resize.h"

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

void columns_pass(const Image& mid, Image& out, const Taps& ty) {
  const size_t row = mid.info().row_bytes();
  std::vector<int32_t> acc(row);
  for (uint32_t y = 0; y < out.height(); ++y) {
    std::fill(acc.begin(), acc.end(), 0);
    const int32_t* wt = ty.weights.data() + size_t{y} * ty.stride;
    for (uint32_t k = 0; k < ty.count[y]; ++k) {
      const uint8_t* s = mid.row(ty.first[y] + k);
      const int32_t w = wt[k];
      for (size_t i = 0; i < row; ++i) acc[i] += w * s[i];
    }
    uint8_t* d = out.row(y);
    for (size_t i = 0; i < row; ++i) d[i] = clamp8(acc[i]);
  }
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
    case 1: rows_pass<1>(src, *mid, tx); break;
    case 2: rows_pass<2>(src, *mid, tx); break;
    case 3: rows_pass<3>(src, *mid, tx); break;
    default: rows_pass<4>(src, *mid, tx); break;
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
