#include "image/resize_triangle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/convert.h"

namespace qm {

// The source span and normalised weights of each output position along one axis.
struct TriangleResizer::Axis {
  std::vector<uint32_t> start;
  std::vector<uint32_t> count;
  std::vector<float> weights;  // count[i] weights per position, one after another
  std::vector<uint32_t> offset;
};

namespace {

void tent_taps(uint32_t src, uint32_t dst, std::vector<uint32_t>& start, std::vector<uint32_t>& count,
               std::vector<float>& weights, std::vector<uint32_t>& offset) {
  const double ratio = static_cast<double>(src) / dst;
  const double scale = std::max(ratio, 1.0);  // the filter widens when shrinking
  const double support = scale;               // the tent reaches one (scaled) pixel each way
  start.resize(dst);
  count.resize(dst);
  offset.resize(dst);
  for (uint32_t i = 0; i < dst; ++i) {
    const double center = (i + 0.5) * ratio;
    const auto lo = static_cast<int64_t>(std::floor(center - support));
    const auto hi = static_cast<int64_t>(std::ceil(center + support));
    const uint32_t left = static_cast<uint32_t>(std::clamp<int64_t>(lo, 0, src - 1));
    const uint32_t right = static_cast<uint32_t>(std::clamp<int64_t>(hi, left + 1, src));
    offset[i] = static_cast<uint32_t>(weights.size());
    double sum = 0;
    const size_t first = weights.size();
    for (uint32_t k = left; k < right; ++k) {
      const double w = std::max(0.0, 1.0 - std::abs((k + 0.5 - center) / scale));
      weights.push_back(static_cast<float>(w));
      sum += w;
    }
    // The sample nearest the centre always lies within half a pixel of it, so sum > 0.
    for (size_t k = first; k < weights.size(); ++k) weights[k] = static_cast<float>(weights[k] / sum);
    start[i] = left;
    count[i] = right - left;
  }
}

uint8_t tent_byte(float v) { return static_cast<uint8_t>(std::clamp(std::nearbyint(v), 0.0f, 255.0f)); }

// sums[i] += w × row[i]: one product and one sum per sample, in single precision, in the same
// order whether four samples go at once or one.
// The first row of a sum is stored rather than added to zero: 0 + x is x for every product
// here (none is -0), so the sums come out the same without clearing them first.
template <bool kFirst>
void weigh_row(float* sums, const uint8_t* row, size_t n, float w) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128 wv = _mm_set1_ps(w);
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    const __m128i lo = _mm_unpacklo_epi8(b, zero), hi = _mm_unpackhi_epi8(b, zero);
    const __m128i q[4] = {_mm_unpacklo_epi16(lo, zero), _mm_unpackhi_epi16(lo, zero), _mm_unpacklo_epi16(hi, zero),
                          _mm_unpackhi_epi16(hi, zero)};
    for (int k = 0; k < 4; ++k) {
      float* s = sums + i + 4 * k;
      const __m128 product = _mm_mul_ps(wv, _mm_cvtepi32_ps(q[k]));
      _mm_storeu_ps(s, kFirst ? product : _mm_add_ps(_mm_loadu_ps(s), product));
    }
  }
#endif
  for (; i < n; ++i) sums[i] = kFirst ? w * row[i] : sums[i] + w * row[i];
}

}  // namespace

TriangleResizer::TriangleResizer(SizeRule rule) : m_rule(std::move(rule)) {}
TriangleResizer::~TriangleResizer() = default;

std::expected<void, image::Error> TriangleResizer::begin(const image::Info& info) {
  m_src = info;
  const auto [w, h] = m_rule(info.width, info.height);
  const image::Layout layout{info.layout.channels, 1};
  auto out = image::Image::allocate(image::Info{w, h, layout});
  if (!out) return std::unexpected(out.error());
  m_out = std::move(*out);
  m_keep = w == info.width && h == info.height;
  if (info.layout.bytes_per_sample != 1) m_row8.resize(static_cast<size_t>(info.width) * info.layout.channels);
  if (m_keep) return {};
  m_rows = std::make_unique<Axis>();
  m_cols = std::make_unique<Axis>();
  tent_taps(info.height, h, m_rows->start, m_rows->count, m_rows->weights, m_rows->offset);
  tent_taps(info.width, w, m_cols->start, m_cols->count, m_cols->weights, m_cols->offset);
  return {};
}

void TriangleResizer::row(const uint8_t* samples) {
  if (m_next_src >= m_src.height) return;
  const uint8_t* row8 = samples;
  if (!m_row8.empty()) {
    image::samples_to_8bit(samples, m_row8.data(), m_row8.size());
    row8 = m_row8.data();
  }
  if (m_keep) std::memcpy(m_out.row(m_next_src), row8, m_out.info().row_bytes());
  else feed(row8);
  ++m_next_src;
}

void TriangleResizer::feed(const uint8_t* row8) {
  const uint32_t r = m_next_src;
  const size_t n = static_cast<size_t>(m_src.width) * m_src.layout.channels;
  const Axis& ax = *m_rows;
  // The output rows this source row reaches start at or before it; rows finish in order, as
  // their spans' ends never decrease.
  for (uint32_t y = m_done; y < m_out.height() && ax.start[y] <= r; ++y) {
    const size_t k = y - m_done;
    // A row's sums start with its first source row; the room past the samples stays zero.
    const bool first = k == m_open.size();
    if (first) {
      if (m_spare.empty()) {
        m_open.emplace_back(n + 4, 0.0f);
      } else {
        m_open.push_back(std::move(m_spare.back()));
        m_spare.pop_back();
      }
    }
    if (r >= ax.start[y] + ax.count[y]) continue;
    const float w = ax.weights[ax.offset[y] + (r - ax.start[y])];
    if (first) weigh_row<true>(m_open[k].data(), row8, n, w);
    else weigh_row<false>(m_open[k].data(), row8, n, w);
  }
  while (m_done < m_out.height() && ax.start[m_done] + ax.count[m_done] <= r + 1) {
    finish_row(m_done, m_open.front().data());
    m_spare.push_back(std::move(m_open.front()));
    m_open.erase(m_open.begin());
    ++m_done;
  }
}

void TriangleResizer::finish_row(uint32_t y, const float* in) {
  const Axis& cols = *m_cols;
  const uint8_t channels = m_src.layout.channels;
  uint8_t* out = m_out.row(y);
  for (uint32_t x = 0; x < m_out.width(); ++x) {
    const float* w = cols.weights.data() + cols.offset[x];
    const float* px = in + size_t{cols.start[x]} * channels;
#if defined(__SSE2__)
    if (channels >= 3) {
      // All channels of a pixel at once (a fourth lane past RGB is read and dropped; the sums
      // have room for it): per channel the same products and sums in the same order.
      __m128 acc = _mm_setzero_ps();
      for (uint32_t k = 0; k < cols.count[x]; ++k)
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(px + size_t{k} * channels)));
      const __m128i v = _mm_cvtps_epi32(acc);  // nearest, halves to even, as nearbyint
      const __m128i clamped = _mm_packus_epi16(_mm_packs_epi32(v, v), _mm_setzero_si128());
      uint8_t four[16];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(four), clamped);
      std::memcpy(out + size_t{x} * channels, four, channels);
      continue;
    }
#endif
    float acc[4] = {0, 0, 0, 0};
    for (uint32_t k = 0; k < cols.count[x]; ++k) {
      for (uint8_t c = 0; c < channels; ++c) acc[c] += w[k] * px[size_t{k} * channels + c];
    }
    for (uint8_t c = 0; c < channels; ++c) out[size_t{x} * channels + c] = tent_byte(acc[c]);
  }
}

std::optional<image::Image> TriangleResizer::take() {
  if (m_next_src < m_src.height || !m_out.data()) return std::nullopt;
  return std::move(m_out);
}

std::vector<uint8_t> resize_triangle(const uint8_t* pixels, uint32_t width, uint32_t height, uint8_t channels,
                                     uint32_t dst_width, uint32_t dst_height) {
  TriangleResizer resizer([&](uint32_t, uint32_t) { return std::pair{dst_width, dst_height}; });
  const image::Info info{width, height, image::Layout{channels, 1}};
  if (!resizer.begin(info)) return {};
  for (uint32_t y = 0; y < height; ++y) resizer.row(pixels + size_t{y} * info.row_bytes());
  auto out = resizer.take();
  if (!out) return {};
  return std::vector<uint8_t>(out->data(), out->data() + out->info().byte_size());
}

}  // namespace qm
