#pragma once
// Small text rules shared by command bodies.
#include <string_view>

namespace qm {

//! The text without white space (the Unicode White_Space characters) at either end.
std::string_view trim_unicode_space(std::string_view s);

//! True when the text is empty or only ASCII white space.
bool is_blank(std::string_view s);

}  // namespace qm
