#pragma once
// What the two compressions answer about the file they wrote: each answer's keys described once
// (db/record.h), saved_percent last.
#include <cstdint>
#include <string>

#include "db/record.h"

namespace qm::compress {

//! The share of the original saved, in percent; 0 for an empty original.
inline double saved_percent(uint64_t original_bytes, uint64_t compressed_bytes) {
  return original_bytes == 0 ? 0.0 : (1.0 - static_cast<double>(compressed_bytes) / original_bytes) * 100.0;
}

//! The picture compress_image wrote.
struct ImageCompression {
  std::string name;  //!< the source's name without its extension
  std::string out_path;
  uint64_t original_bytes = 0;
  uint64_t compressed_bytes = 0;
  double saved_percent = 0;
};

//! The document compress_docx wrote.
struct DocxCompression {
  std::string out_path;
  uint64_t original_bytes = 0;
  uint64_t compressed_bytes = 0;
  uint64_t image_count = 0;
  double saved_percent = 0;
};

}  // namespace qm::compress

namespace qm::rec {

template <>
struct Record<compress::ImageCompression> {
  using R = compress::ImageCompression;
  static constexpr std::string_view name = "ImageCompression";
  static constexpr auto fields =
      std::tuple{field(&R::name, "name"), field(&R::out_path, "out_path", {}, kPath),
                 field(&R::original_bytes, "original_bytes"), field(&R::compressed_bytes, "compressed_bytes"),
                 field(&R::saved_percent, "saved_percent")};
};

template <>
struct Record<compress::DocxCompression> {
  using R = compress::DocxCompression;
  static constexpr std::string_view name = "DocxCompression";
  static constexpr auto fields =
      std::tuple{field(&R::out_path, "out_path", {}, kPath), field(&R::original_bytes, "original_bytes"),
                 field(&R::compressed_bytes, "compressed_bytes"), field(&R::image_count, "image_count"),
                 field(&R::saved_percent, "saved_percent")};
};

}  // namespace qm::rec
