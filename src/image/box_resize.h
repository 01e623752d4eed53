#pragma once
// Resizing by box averages, the small picture a similarity hash starts from. Fed row by row, it
// keeps only one accumulator row per output row in progress, never the whole source picture.
#include <cstdint>
#include <optional>
#include <vector>

#include "image/decode.h"

namespace qm::image {

namespace detail {
//! The source range of one output column or row: [start, end), or, when end == start (enlarging),
//! the two sources start - 1 and start mixed by frac.
struct BoxSpan {
  uint32_t start = 0;
  uint32_t end = 0;
  float frac = 0;
};
std::vector<BoxSpan> box_spans(uint32_t src, uint32_t dst);
}  // namespace detail

struct Size {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const Size&) const = default;
};

//! The size that fits within max_w × max_h keeping the aspect ratio, small pictures enlarged
//! too: r = min(max_w / w, max_h / h) in double precision, each side the nearest integer to
//! side × r (halves away from zero), at least 1.
Size fit_within(uint32_t width, uint32_t height, uint32_t max_w, uint32_t max_h);

//! The box rule from a source picture to a w × h one, each channel alike, samples keeping their
//! 8 or 16 bits. With rx = W / w and ry = H / h in single precision, output pixel (x, y) is the
//! mean of the source columns from ceil(x·rx) up to but excluding ceil(x·rx + rx), and likewise
//! of the rows (the start clamped to the last column or row, the end to at least the start and
//! at most the size): the sum plus half the count, divided by the count, in integers. Where
//! that range is empty in a direction (enlarging), the two neighbouring source columns (rows)
//! are mixed by the fractional part of x·rx (y·ry), and the value rounded to the nearest
//! integer, halves up.
Image box_resize(const Image& src, uint32_t w, uint32_t h);

//! The same rule, fed row by row, to the size that fit_within(max_w, max_h) gives.
class BoxResizer final : public RowSink {
 public:
  BoxResizer(uint32_t max_w, uint32_t max_h) : m_max_w(max_w), m_max_h(max_h) {}

  [[nodiscard]] std::expected<void, Error> begin(const Info& info) override;
  void row(const uint8_t* samples) override;
  void whole(Image&& img) override;

  //! The resized picture, once every source row has arrived; none before.
  std::optional<Image> take();

 private:
  // The sums of one output row in progress, one per source sample of a row. 8-bit rows are
  // added in 16 bits (half the memory traffic) and moved on into 32 bits before they could
  // overflow, and 32-bit sums into 64 bits likewise.
  struct Acc {
    uint32_t y = 0;
    uint32_t rows16 = 0;  // rows in sum16 since its last move
    uint32_t rows32 = 0;  // rows in sum32 since its last move
    std::vector<uint16_t> sum16;
    std::vector<uint32_t> sum32;
    std::vector<uint64_t> sum64;
  };
  void add(Acc& acc, const uint8_t* samples);
  void finish(Acc& acc);
  void finish_small(const Image& img);

  uint32_t m_max_w, m_max_h;
  Info m_src;
  Image m_out;
  uint32_t m_rows_seen = 0;
  bool m_done = false;
  // Enlarging happens only for pictures below the box, which are kept whole and resized at once.
  Image m_small;
  std::vector<detail::BoxSpan> m_xs, m_ys;
  uint32_t m_next_y = 0;
  std::vector<Acc> m_active, m_spare;
};

}  // namespace qm::image
