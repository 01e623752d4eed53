#include "image/box_resize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The spans are computed in single precision exactly as written: x·rx + rx is two roundings,
// never one fused multiply-add (ISO C++ mode keeps -ffp-contract=off; the flag would change it).

namespace qm::image {

namespace detail {

std::vector<BoxSpan> box_spans(uint32_t src, uint32_t dst) {
  std::vector<BoxSpan> out(dst);
  const float ratio = static_cast<float>(src) / static_cast<float>(dst);
  for (uint32_t i = 0; i < dst; ++i) {
    const float lo = static_cast<float>(i) * ratio;
    const float hi = lo + ratio;
    const auto start = static_cast<uint32_t>(std::min(std::ceil(lo), static_cast<float>(src - 1)));
    const auto end =
        static_cast<uint32_t>(std::clamp(std::ceil(hi), static_cast<float>(start), static_cast<float>(src)));
    out[i] = BoxSpan{start, end, lo - std::floor(lo)};
    // An empty range lies strictly between two sources, start - 1 and start (start >= 1, since
    // the first range always holds source 0).
    if (end == start && start == 0) out[i].end = 1;
  }
  return out;
}

}  // namespace detail

using detail::BoxSpan;

Size fit_within(uint32_t width, uint32_t height, uint32_t max_w, uint32_t max_h) {
  const double r = std::min(static_cast<double>(max_w) / width, static_cast<double>(max_h) / height);
  const auto side = [r](uint32_t n) {
    const double v = std::round(static_cast<double>(n) * r);  // halves away from zero
    return static_cast<uint32_t>(std::max(v, 1.0));
  };
  return Size{side(width), side(height)};
}

namespace {

template <class T>
T sample(const Image& img, uint32_t x, uint32_t y, uint32_t c) {
  const uint8_t* p = img.row(y) + (uint64_t{x} * img.layout().channels + c) * sizeof(T);
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void put(Image& img, uint32_t x, uint32_t y, uint32_t c, uint64_t v) {
  const T t = static_cast<T>(v);
  std::memcpy(img.row(y) + (uint64_t{x} * img.layout().channels + c) * sizeof(T), &t, sizeof t);
}

// One output sample by the whole rule: integer box means, or a mix where a range is empty.
template <class T>
uint64_t resample(const Image& src, const BoxSpan& xs, const BoxSpan& ys, uint32_t c) {
  const bool xbox = xs.end > xs.start;
  const bool ybox = ys.end > ys.start;
  if (xbox && ybox) {
    uint64_t sum = 0;
    for (uint32_t y = ys.start; y < ys.end; ++y)
      for (uint32_t x = xs.start; x < xs.end; ++x) sum += sample<T>(src, x, y, c);
    const uint64_t n = uint64_t{xs.end - xs.start} * (ys.end - ys.start);
    return (sum + n / 2) / n;
  }
  const auto across = [&](uint32_t y) -> double {
    if (xbox) {
      uint64_t sum = 0;
      for (uint32_t x = xs.start; x < xs.end; ++x) sum += sample<T>(src, x, y, c);
      return static_cast<double>(sum) / (xs.end - xs.start);
    }
    const double f = xs.frac;
    return (1 - f) * sample<T>(src, xs.start - 1, y, c) + f * sample<T>(src, xs.start, y, c);
  };
  double v = 0;
  if (ybox) {
    for (uint32_t y = ys.start; y < ys.end; ++y) v += across(y);
    v /= (ys.end - ys.start);
  } else {
    const double f = ys.frac;
    v = (1 - f) * across(ys.start - 1) + f * across(ys.start);
  }
  const double top = static_cast<double>(std::numeric_limits<T>::max());
  return static_cast<uint64_t>(std::clamp(std::floor(v + 0.5), 0.0, top));
}

template <class T>
Image resize_all(const Image& src, uint32_t w, uint32_t h) {
  const Info info{w, h, src.layout()};
  auto out = Image::allocate(info);  // at most the size of a thumbnail box: never refused
  const auto xs = detail::box_spans(src.width(), w);
  const auto ys = detail::box_spans(src.height(), h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t c = 0; c < info.layout.channels; ++c) put<T>(*out, x, y, c, resample<T>(src, xs[x], ys[y], c));
  return std::move(*out);
}

// sum[i] += row[i] for n samples: the inner loops of every box mean, vectorised by hand because
// the optimiser at -O2 leaves them scalar.
void add_row_u8(uint16_t* sum, const uint8_t* row, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    auto* s = reinterpret_cast<__m128i*>(sum + i);
    _mm_storeu_si128(s, _mm_add_epi16(_mm_loadu_si128(s), _mm_unpacklo_epi8(v, zero)));
    _mm_storeu_si128(s + 1, _mm_add_epi16(_mm_loadu_si128(s + 1), _mm_unpackhi_epi8(v, zero)));
  }
#endif
  for (; i < n; ++i) sum[i] = static_cast<uint16_t>(sum[i] + row[i]);
}

void add_row_u16(uint32_t* sum, const uint8_t* bytes, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i * 2));
    auto* s = reinterpret_cast<__m128i*>(sum + i);
    _mm_storeu_si128(s, _mm_add_epi32(_mm_loadu_si128(s), _mm_unpacklo_epi16(v, zero)));
    _mm_storeu_si128(s + 1, _mm_add_epi32(_mm_loadu_si128(s + 1), _mm_unpackhi_epi16(v, zero)));
  }
#endif
  for (; i < n; ++i) {
    uint16_t v;
    std::memcpy(&v, bytes + i * 2, 2);
    sum[i] += v;
  }
}

// 257 rows of 8-bit samples fit 16 bits (257 × 255 = 65,535).
constexpr uint32_t kRows16 = 257;
// 65,536 rows of 16-bit samples still fit 32 bits; then the sums move on into 64 bits.
constexpr uint32_t kRows32 = 65536;

}  // namespace

Image box_resize(const Image& src, uint32_t w, uint32_t h) {
  return src.layout().bytes_per_sample == 2 ? resize_all<uint16_t>(src, w, h) : resize_all<uint8_t>(src, w, h);
}

std::expected<void, Error> BoxResizer::begin(const Info& info) {
  m_src = info;
  const Size size = fit_within(info.width, info.height, m_max_w, m_max_h);
  if (size.width > info.width || size.height > info.height) {
    // Enlarging in a direction means the picture is smaller than the box in both: keep it.
    auto small = Image::allocate(info);
    if (!small) return std::unexpected(small.error());
    m_small = std::move(*small);
    m_out = Image();
    m_xs.clear();
    m_ys.clear();
    return {};
  }
  auto out = Image::allocate(Info{size.width, size.height, info.layout});
  if (!out) return std::unexpected(out.error());
  m_out = std::move(*out);
  m_xs = detail::box_spans(info.width, size.width);
  m_ys = detail::box_spans(info.height, size.height);
  return {};
}

void BoxResizer::add(Acc& acc, const uint8_t* samples) {
  const size_t n = size_t{m_src.width} * m_src.layout.channels;
  const bool bytes = m_src.layout.bytes_per_sample == 1;
  if (bytes && acc.rows16 == kRows16) {
    for (size_t i = 0; i < n; ++i) acc.sum32[i] += std::exchange(acc.sum16[i], uint16_t{0});
    acc.rows32 += std::exchange(acc.rows16, 0);
  }
  if (acc.rows32 + kRows16 > kRows32) {
    if (acc.sum64.empty()) acc.sum64.assign(n, 0);
    for (size_t i = 0; i < n; ++i) acc.sum64[i] += std::exchange(acc.sum32[i], 0);
    acc.rows32 = 0;
  }
  if (bytes) {
    add_row_u8(acc.sum16.data(), samples, n);
    ++acc.rows16;
  } else {
    add_row_u16(acc.sum32.data(), samples, n);
    ++acc.rows32;
  }
}

void BoxResizer::finish(Acc& acc) {
  const uint32_t channels = m_src.layout.channels;
  const BoxSpan& ys = m_ys[acc.y];
  const uint64_t rows = ys.end - ys.start;
  for (uint32_t x = 0; x < m_out.width(); ++x) {
    const BoxSpan& xs = m_xs[x];
    const uint64_t n = rows * (xs.end - xs.start);
    for (uint32_t c = 0; c < channels; ++c) {
      uint64_t sum = 0;
      for (uint32_t col = xs.start; col < xs.end; ++col) {
        const size_t i = size_t{col} * channels + c;
        sum += acc.sum32[i];
        if (!acc.sum16.empty()) sum += acc.sum16[i];
        if (!acc.sum64.empty()) sum += acc.sum64[i];
      }
      const uint64_t mean = (sum + n / 2) / n;
      if (m_src.layout.bytes_per_sample == 2) {
        put<uint16_t>(m_out, x, acc.y, c, mean);
      } else {
        put<uint8_t>(m_out, x, acc.y, c, mean);
      }
    }
  }
}

void BoxResizer::row(const uint8_t* samples) {
  const uint32_t r = m_rows_seen++;
  if (r >= m_src.height) return;
  if (m_small.data()) {
    std::memcpy(m_small.row(r), samples, m_src.row_bytes());
    if (r + 1 == m_src.height) {
      finish_small(m_small);
      m_small = Image();
    }
    return;
  }
  const size_t n = size_t{m_src.width} * m_src.layout.channels;
  // Output rows whose range starts here join the rows in progress (at most two at a time:
  // neighbouring ranges overlap by at most one row).
  while (m_next_y < m_ys.size() && m_ys[m_next_y].start <= r) {
    Acc acc;
    if (!m_spare.empty()) {
      acc = std::move(m_spare.back());
      m_spare.pop_back();
    }
    acc.y = m_next_y++;
    acc.rows16 = acc.rows32 = 0;
    if (m_src.layout.bytes_per_sample == 1) acc.sum16.assign(n, 0);
    acc.sum32.assign(n, 0);
    acc.sum64.clear();
    m_active.push_back(std::move(acc));
  }
  for (Acc& acc : m_active) {
    if (r < m_ys[acc.y].end) add(acc, samples);
  }
  for (size_t i = 0; i < m_active.size();) {
    if (m_ys[m_active[i].y].end == r + 1) {
      finish(m_active[i]);
      m_spare.push_back(std::move(m_active[i]));
      m_active.erase(m_active.begin() + static_cast<ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  if (r + 1 == m_src.height) m_done = true;
}

void BoxResizer::finish_small(const Image& img) {
  const Size size = fit_within(img.width(), img.height(), m_max_w, m_max_h);
  m_out = box_resize(img, size.width, size.height);
  m_rows_seen = img.height();
  m_done = true;
}

void BoxResizer::whole(Image&& img) {
  if (!m_small.data()) {
    RowSink::whole(std::move(img));  // large: the rows go through the accumulators
    return;
  }
  finish_small(img);
  m_small = Image();
}

std::optional<Image> BoxResizer::take() {
  if (!m_done) return std::nullopt;
  m_done = false;
  return std::move(m_out);
}

}  // namespace qm::image
