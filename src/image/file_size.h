#pragma once
// The pixel size of an image file read from the start of the file, without decoding pixels.
#include <expected>
#include <string>

#include "image/header.h"

namespace qm::image {

//! The size of the image in the file, its format recognised by the first bytes, else named by
//! the extension. The error is the reader's text.
[[nodiscard]] std::expected<ImageSize, std::string> image_size_of_file(const std::string& path);
//! The size of the image in the file read as the format its extension names: a file whose
//! bytes are of another format fails.
[[nodiscard]] std::expected<ImageSize, std::string> image_size_of_file_as_named(const std::string& path);

}  // namespace qm::image
