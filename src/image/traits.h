#pragma once
// What a picture's metadata says about how it is shown, read from the file's own blocks
// without decoding pixels: the EXIF orientation, the colour profile, and whether a JPEG holds
// inks (CMYK or YCCK) rather than light.
#include <cstdint>
#include <span>
#include <string>

#include "image/image.h"

namespace qm::image {

struct Traits {
  unsigned orientation = 1;  //!< EXIF orientation 1..8; 1 when absent or unreadable
  bool inks = false;         //!< a JPEG of four components (CMYK or YCCK)
  bool srgb_chunk = false;   //!< a PNG that declares sRGB with its sRGB chunk
  std::string icc;           //!< the embedded colour profile, empty when none
};

//! The traits of a JPEG, PNG, WebP or TIFF file (EXIF block, APP2, iCCP and eXIf chunks, ICCP
//! and EXIF chunks, first directory); other formats and damaged blocks give the defaults.
Traits read_traits(std::span<const uint8_t> bytes, Format format);

//! The orientation tag of a TIFF-structured block (an EXIF block without its "Exif" prefix);
//! 1 when it has none or it cannot be read.
unsigned tiff_orientation(std::span<const uint8_t> tiff);

}  // namespace qm::image
