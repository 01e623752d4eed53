#pragma once
// One picture of a DOCX package re-encoded: smaller, under its new extension, or left alone.
// Pure work on bytes, safe to run on many threads at once.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::compress {

struct RecodeOptions {
  uint32_t target_edge = 0;  //!< long edge to scale down to; 0: never scale
  bool png_as_png = false;   //!< PNG stays PNG; otherwise it is laid onto white as JPEG
  int quality = 75;          //!< JPEG quality (clamped by the encoder)
};

struct Recoded {
  std::string bytes;
  std::string_view extension;  //!< "jpg", "png" or "webp"
};

//! The picture re-encoded when that makes it strictly smaller; none when it is to be copied
//! unchanged: a format other than JPEG, PNG or WebP, a picture that cannot be decoded (a
//! damaged JPEG included), scaled or encoded, and one whose look would change (a JPEG turned by EXIF or holding inks,
//! a colour profile other than sRGB).
std::optional<Recoded> recode_picture(std::string_view data, const RecodeOptions& opt);

}  // namespace qm::compress
