#pragma once
// Two pictures compared by their hashes: two given files, or a new screenshot and the newest
// other image of its folder.
#include <expected>
#include <string>

#include "lib/app_error.h"

namespace qm::dedup {

//! {similarity, sizeRatio, aSize, bSize} of two image files; sizeRatio is a's byte length over
//! b's (0 when b is empty). Failures: DEDUP.DECODE_FAILED of a, then of b; DEDUP.READ_FAILED
//! with {path} when a's, then b's metadata cannot be read.
[[nodiscard]] std::expected<json, AppError> compare_images(const std::string& a, const std::string& b);

//! {prevName, prevPath, similarity, sizeRatio, timeSame} of a new screenshot against the other
//! image file of its folder with the latest modification time (the first listed on a tie), or
//! null when there is none. sizeRatio is the new file's length over the other's (0 when that
//! is empty); timeSame is true when both names carry a capture time less than 0.005 s apart.
[[nodiscard]] std::expected<json, AppError> dedup_check_new(const std::string& dir, const std::string& new_path);

}  // namespace qm::dedup
