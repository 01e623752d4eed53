#include "image/resize_triangle.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

// The source span and normalised weights of each output position along one axis.
struct Taps {
  std::vector<uint32_t> start;
  std::vector<uint32_t> count;
  std::vector<float> weights;  // count[i] weights per position, one after another
  std::vector<uint32_t> offset;
};

Taps taps_for(uint32_t src, uint32_t dst) {
  const double ratio = static_cast<double>(src) / dst;
  const double scale = std::max(ratio, 1.0);  // the filter widens when shrinking
  const double support = scale;               // the tent reaches one (scaled) pixel each way
  Taps t;
  t.start.resize(dst);
  t.count.resize(dst);
  t.offset.resize(dst);
  for (uint32_t i = 0; i < dst; ++i) {
    const double center = (i + 0.5) * ratio;
    const auto lo = static_cast<int64_t>(std::floor(center - support));
    const auto hi = static_cast<int64_t>(std::ceil(center + support));
    const uint32_t left = static_cast<uint32_t>(std::clamp<int64_t>(lo, 0, src - 1));
    const uint32_t right = static_cast<uint32_t>(std::clamp<int64_t>(hi, left + 1, src));
    t.offset[i] = static_cast<uint32_t>(t.weights.size());
    double sum = 0;
    const size_t first = t.weights.size();
    for (uint32_t k = left; k < right; ++k) {
      const double w = std::max(0.0, 1.0 - std::abs((k + 0.5 - center) / scale));
      t.weights.push_back(static_cast<float>(w));
      sum += w;
    }
    // The sample nearest the centre always lies within half a pixel of it, so sum > 0.
    for (size_t k = first; k < t.weights.size(); ++k) t.weights[k] = static_cast<float>(t.weights[k] / sum);
    t.start[i] = left;
    t.count[i] = right - left;
  }
  return t;
}

uint8_t to_byte(float v) { return static_cast<uint8_t>(std::clamp(std::nearbyint(v), 0.0f, 255.0f)); }

}  // namespace

std::vector<uint8_t> resize_triangle(const uint8_t* pixels, uint32_t width, uint32_t height, uint8_t channels,
                                     uint32_t dst_width, uint32_t dst_height) {
  const Taps rows = taps_for(height, dst_height);
  const Taps cols = taps_for(width, dst_width);
  const size_t src_stride = size_t{width} * channels;
  // Rows first: each output row is a weighted sum of whole source rows, which the compiler
  // turns into wide vector arithmetic; the columns are then mixed in the narrower picture.
  std::vector<float> mid(size_t{dst_height} * src_stride);
  for (uint32_t y = 0; y < dst_height; ++y) {
    float* out = mid.data() + size_t{y} * src_stride;
    const float* w = rows.weights.data() + rows.offset[y];
    for (uint32_t k = 0; k < rows.count[y]; ++k) {
      const uint8_t* in = pixels + size_t{rows.start[y] + k} * src_stride;
      const float wk = w[k];
      for (size_t i = 0; i < src_stride; ++i) out[i] += wk * in[i];
    }
  }
  std::vector<uint8_t> dst(size_t{dst_width} * dst_height * channels);
  for (uint32_t y = 0; y < dst_height; ++y) {
    const float* in = mid.data() + size_t{y} * src_stride;
    uint8_t* out = dst.data() + size_t{y} * dst_width * channels;
    for (uint32_t x = 0; x < dst_width; ++x) {
      const float* w = cols.weights.data() + cols.offset[x];
      const float* px = in + size_t{cols.start[x]} * channels;
      float acc[4] = {0, 0, 0, 0};
      for (uint32_t k = 0; k < cols.count[x]; ++k) {
        for (uint8_t c = 0; c < channels; ++c) acc[c] += w[k] * px[size_t{k} * channels + c];
      }
      for (uint8_t c = 0; c < channels; ++c) out[size_t{x} * channels + c] = to_byte(acc[c]);
    }
  }
  return dst;
}

}  // namespace qm
