#pragma once
// Colour profiles through lcms2: telling an sRGB profile from others, and bringing pixels
// described by another profile into sRGB.
#include <expected>
#include <string_view>

#include "image/image.h"

namespace qm::image {

//! True when the profile shows colours as sRGB does: an RGB profile that maps a grid of
//! colours onto sRGB within one step. A profile lcms2 cannot read is not sRGB.
bool is_srgb_profile(std::string_view icc);

//! An 8-bit picture described by the profile, in sRGB: RGB profiles for RGB and RGBA pictures,
//! grey ones for grey pictures (which become RGB); alpha is kept. A profile that does not fit
//! the picture, or that lcms2 cannot read, leaves the pixels as they are.
[[nodiscard]] std::expected<Image, Error> profile_to_srgb(Image&& src, std::string_view icc);

}  // namespace qm::image
