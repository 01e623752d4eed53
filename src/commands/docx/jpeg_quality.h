#pragma once
// The quality a JPEG was saved with, judged from its first quantisation table.
#include <optional>
#include <string_view>

namespace qm::docx {

//! The JPEG quality (1..100) estimated from the first quantisation table of the data; none
//! for data that is not a JPEG or has no usable table.
std::optional<int> estimate_jpeg_quality(std::string_view data);

}  // namespace qm::docx
