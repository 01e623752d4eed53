#pragma once
// A picture file decoded whole, as the format its name gives, for work on 8-bit samples.
#include <expected>
#include <string>

#include "image/image.h"

namespace qm::image {

//! The picture in the file decoded as the format its extension names (the first frame of an
//! animation), with 8-bit samples: 16-bit ones are rounded to the nearest 8-bit value.
[[nodiscard]] std::expected<Image, Error> decode_file_8bit(const std::string& path);

}  // namespace qm::image
