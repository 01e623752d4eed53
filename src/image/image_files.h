#pragma once
// What counts as an image file: by its name for listings, by its header for reading.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "image/header.h"

namespace qm {

//! True when the part of the name after its last point (the whole name when it has none),
//! ASCII-lower-cased, is png, jpg, jpeg, webp, bmp or gif.
bool is_image_ext(std::string_view name);

// The header readers live with the decoders; the file commands name them as before.
using image::ImageSize;
using image::image_size_from_header;

}  // namespace qm
