#pragma once
// The 64-bit difference hash of a picture, the similarity of two hashes, and the capture time a
// screenshot's file name carries.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "image/image.h"
#include "lib/app_error.h"

namespace qm::dedup {

//! The box a picture is first shrunk (or enlarged) to fit, keeping its aspect ratio.
inline constexpr uint32_t kThumbWidth = 36;
inline constexpr uint32_t kThumbHeight = 32;

struct Dhash {
  std::string hex;  //!< 16 lower-case hexadecimal digits
  uint32_t width = 0;   //!< the decoded picture's size
  uint32_t height = 0;
};

//! The hash of an image file, decoded by the decoder its extension names (the content is not
//! looked at). Any failure is DEDUP.DECODE_FAILED with params {path} and the detail
//! "无法解码图片: " followed by the decoder's text.
[[nodiscard]] std::expected<Dhash, AppError> dhash_file(const std::string& path);

//! The hash of a decoded picture: shrunk to fit 36 × 32 by box means, sampled to 9 × 8 by the
//! nearest pixel, turned grey, and one bit per pair of neighbours (1 when the right one is
//! darker), the first pair of the top row the most significant bit.
uint64_t dhash_of_image(const image::Image& img);

//! The last three steps, on a picture already shrunk to fit 36 × 32.
uint64_t dhash_of_thumbnail(const image::Image& small);

//! The grey value of one pixel: the Rec. 709 weights on R, G and B (alpha ignored), 16-bit
//! samples scaled to 8 bits, rounded to the nearest integer.
uint8_t grey_of(const image::Image& img, uint32_t x, uint32_t y);

//! 16 lower-case hexadecimal digits, zero-padded.
std::string hash_hex(uint64_t hash);

struct Similarity {
  double percent = 0;  //!< (64 - distance) / 64 × 100
  int distance = 0;    //!< the number of differing bits
};

//! Compares two hash texts. A text that is not a hexadecimal number of at most 64 bits (with
//! an optional leading "+") counts as 0.
Similarity dhash_similarity(std::string_view a, std::string_view b);

//! The capture time in seconds that a screenshot's file name carries: the text after the last
//! "@" of the file name, cut at its last ".", read as a decimal number ("x@12.345.png" gives
//! 12.345). None when the path has no file name, the name no "@", or the text is no number.
std::optional<double> shot_time_from_name(std::string_view path);

//! A file's metadata could not be read: DEDUP.READ_FAILED with params {path} and the system's
//! error text.
AppError dedup_read_error(const std::string& path, int err);

}  // namespace qm::dedup
