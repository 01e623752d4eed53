#pragma once
// Which decoder reads a picture: by the file name's extension, or by the first bytes.
#include <optional>
#include <span>
#include <string_view>

#include "image/image.h"

namespace qm::image {

//! The format named by the extension of the path's last component (ASCII letters in any case):
//! png; jpg, jpeg, jpe, jfif; webp; gif; bmp; tif, tiff. None for any other extension and for a
//! name without one (a leading point, as in ".png", does not start an extension).
std::optional<Format> format_from_extension(std::string_view path);

//! The format recognised by the signature at the start of the bytes.
std::optional<Format> format_from_content(std::span<const uint8_t> bytes);

}  // namespace qm::image
