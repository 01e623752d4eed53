#pragma once
// Two pictures compared by their hashes: two given files, or a new screenshot and the newest
// other image of its folder.
#include <cstdint>
#include <expected>
#include <string>

#include "db/record.h"
#include "lib/app_error.h"

namespace qm::dedup {

//! Two image files compared (compare_images).
struct ImageComparison {
  double similarity = 0;
  double size_ratio = 0;
  uint64_t a_size = 0;
  uint64_t b_size = 0;
};

//! A new screenshot against the newest other image of its folder (dedup_check_new).
struct NewShotCheck {
  std::string prev_name;
  std::string prev_path;
  double similarity = 0;
  double size_ratio = 0;
  bool time_same = false;
};

}  // namespace qm::dedup

namespace qm::rec {

template <>
struct Record<dedup::ImageComparison> {
  using R = dedup::ImageComparison;
  static constexpr std::string_view name = "ImageComparison";
  static constexpr auto fields = std::tuple{field(&R::similarity, "similarity"), field(&R::size_ratio, "sizeRatio"),
                                            field(&R::a_size, "aSize"), field(&R::b_size, "bSize")};
};

template <>
struct Record<dedup::NewShotCheck> {
  using R = dedup::NewShotCheck;
  static constexpr std::string_view name = "NewShotCheck";
  static constexpr auto fields =
      std::tuple{field(&R::prev_name, "prevName"), field(&R::prev_path, "prevPath", {}, kPath),
                 field(&R::similarity, "similarity"), field(&R::size_ratio, "sizeRatio"),
                 field(&R::time_same, "timeSame")};
};

}  // namespace qm::rec

namespace qm::dedup {

//! The ImageComparison of two image files; sizeRatio is a's byte length over
//! b's (0 when b is empty). Failures: DEDUP.DECODE_FAILED of a, then of b; DEDUP.READ_FAILED
//! with {path} when a's, then b's metadata cannot be read.
[[nodiscard]] std::expected<json, AppError> compare_images(const std::string& a, const std::string& b);

//! The NewShotCheck of a new screenshot against the other
//! image file of its folder with the latest modification time (the first listed on a tie), or
//! null when there is none. sizeRatio is the new file's length over the other's (0 when that
//! is empty); timeSame is true when both names carry a capture time less than 0.005 s apart.
[[nodiscard]] std::expected<json, AppError> dedup_check_new(const std::string& dir, const std::string& new_path);

}  // namespace qm::dedup
