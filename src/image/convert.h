#pragma once
// Turning decoded pictures into the 8-bit layouts the encoders take, and the pixel steps that
// go with it: flattening onto white and turning a picture upright.
#include <expected>

#include "image/image.h"

namespace qm::image {

//! The picture as 8-bit RGB: grey spread to three channels, alpha dropped, 16-bit samples
//! rounded to the nearest 8-bit value. Refused (TooLarge) past the pixel limit.
[[nodiscard]] std::expected<Image, Error> to_rgb8(const Image& src);

//! The picture as 8-bit RGBA, alpha 255 where the source has none.
[[nodiscard]] std::expected<Image, Error> to_rgba8(const Image& src);

//! n 16-bit samples (machine byte order) as 8-bit ones, each rounded to the nearest value, as
//! to_8bit gives them.
void samples_to_8bit(const uint8_t* src16, uint8_t* dst, size_t n);

//! Any picture as 8-bit samples of the same channels; an 8-bit picture is moved through as is.
[[nodiscard]] std::expected<Image, Error> to_8bit(Image&& src);

//! An 8-bit RGBA picture laid onto white, as RGB: with a = alpha / 255 in single precision,
//! each colour c becomes round(c·a + (1 − a)·255), clamped to 0..255.
[[nodiscard]] std::expected<Image, Error> flatten_on_white(const Image& rgba);

//! The picture as 8-bit RGB for an encoder without alpha: one with alpha laid onto white
//! (flatten_on_white), any other as to_rgb8 gives it.
[[nodiscard]] std::expected<Image, Error> to_rgb8_on_white(const Image& src);

//! An 8-bit picture turned as an EXIF orientation (1..8) says, so that it stands upright;
//! orientation 1 and unknown values leave it as it is.
[[nodiscard]] std::expected<Image, Error> apply_orientation(Image&& src, unsigned orientation);

}  // namespace qm::image
