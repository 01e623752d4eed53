#pragma once
// Resampling to an exact size with a triangle (tent) filter: linear interpolation that widens
// with the scale when shrinking, so every source pixel counts. Columns first, in single
// precision: each output row is the weighted sum of whole source rows, then its pixels mix the
// columns of that sum.
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "image/decode.h"

namespace qm {

//! The 8-bit picture (channels 1 to 4, rows width × channels bytes apart, no padding)
//! resampled to dst_width × dst_height; both sizes must be at least 1.
std::vector<uint8_t> resize_triangle(const uint8_t* pixels, uint32_t width, uint32_t height, uint8_t channels,
                                     uint32_t dst_width, uint32_t dst_height);

//! The same rule as a decoder's sink: each source row is weighed into the output rows it
//! reaches as it arrives, and an output row is finished once its last source row has come, so
//! neither the source picture nor a copy of it is held. Samples become 8-bit (16-bit ones
//! rounded as to_8bit does); the size is the rule's for the source's size, and a picture of
//! that size already is kept as it is.
class TriangleResizer final : public image::RowSink {
 public:
  using SizeRule = std::function<std::pair<uint32_t, uint32_t>(uint32_t width, uint32_t height)>;
  explicit TriangleResizer(SizeRule rule);
  ~TriangleResizer() override;

  [[nodiscard]] std::expected<void, image::Error> begin(const image::Info& info) override;
  void row(const uint8_t* samples) override;

  //! The resampled picture (8-bit, the source's channels) once every source row has come.
  std::optional<image::Image> take();

 private:
  struct Axis;
  void feed(const uint8_t* row8);
  void finish_row(uint32_t y, const float* sums);

  SizeRule m_rule;
  image::Info m_src;
  image::Image m_out;
  bool m_keep = false;        //!< the size stays: rows are copied as they are
  uint32_t m_next_src = 0;    //!< rows received
  uint32_t m_done = 0;        //!< output rows finished
  std::vector<uint8_t> m_row8;
  std::unique_ptr<Axis> m_rows, m_cols;
  //! Sums of the output rows in progress, from m_done on (one vector of floats each, with
  //! room for a vector load past the last sample).
  std::vector<std::vector<float>> m_open;
  std::vector<std::vector<float>> m_spare;
};

}  // namespace qm
