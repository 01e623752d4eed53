/*
 * Builds lcms2 transforms from an embedded profile to the library's own sRGB profile, either to
 * measure how far the two differ or to convert pixels. Both entry points open the profile from
 * memory and check its colour space before they make a transform. The unique_ptr handles free each
 * lcms2 object on every early return.
 */
#include "image/colour.h"

#include <lcms2.h>

#include <cstdlib>
#include <memory>


namespace qm::image {

namespace {

struct ProfileClose {
  void operator()(void* p) const { cmsCloseProfile(static_cast<cmsHPROFILE>(p)); }
};
struct TransformClose {
  void operator()(void* t) const { cmsDeleteTransform(static_cast<cmsHTRANSFORM>(t)); }
};
using Profile = std::unique_ptr<void, ProfileClose>;
using Transform = std::unique_ptr<void, TransformClose>;

// Gives null both for an empty profile and for one lcms2 rejects, so callers need a single test.
Profile open_profile(std::string_view icc) {
  if (icc.empty()) return nullptr;
  return Profile(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
}

}  // namespace

bool is_srgb_profile(std::string_view icc) {
  Profile in = open_profile(icc);
  if (!in || cmsGetColorSpace(in.get()) != cmsSigRgbData) return false;
  Profile srgb(cmsCreate_sRGBProfile());
  if (!srgb) return false;
  Transform t(cmsCreateTransform(in.get(), TYPE_RGB_8, srgb.get(), TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                 cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE));
  if (!t) return false;
  // Six levels per channel (0, 51, 102, 153, 204, 255) make 216 colours of three bytes each.
  uint8_t grid[6 * 6 * 6 * 3];
  size_t n = 0;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) {
        grid[n++] = static_cast<uint8_t>(r * 51);
        grid[n++] = static_cast<uint8_t>(g * 51);
        grid[n++] = static_cast<uint8_t>(b * 51);
      }
  uint8_t out[sizeof grid];
  cmsDoTransform(t.get(), grid, out, sizeof grid / 3);
  for (size_t i = 0; i < sizeof grid; ++i) {
    // One step is left for rounding: 102 may come back as 101 to 103, but 104 ends the test.
    if (std::abs(int{grid[i]} - int{out[i]}) > 1) return false;
  }
  return true;
}

std::expected<Image, Error> profile_to_srgb(Image&& src, std::string_view icc) {
  if (src.layout().bytes_per_sample != 1) return std::move(src);
  Profile in = open_profile(icc);
  if (!in) return std::move(src);
  const cmsColorSpaceSignature space = cmsGetColorSpace(in.get());
  const uint8_t ch = src.layout().channels;
  const bool alpha = src.layout().has_alpha();
  cmsUInt32Number in_type = 0;
  // The pixel type must match the real channel count, so an RGB profile on a grey picture, or the
  // reverse, returns the picture unconverted.
  if (space == cmsSigRgbData && ch >= 3) in_type = alpha ? TYPE_RGBA_8 : TYPE_RGB_8;
  else if (space == cmsSigGrayData && ch <= 2) in_type = alpha ? TYPE_GRAYA_8 : TYPE_GRAY_8;
  else return std::move(src);
  Profile srgb(cmsCreate_sRGBProfile());
  if (!srgb) return std::move(src);
  // Without cmsFLAGS_COPY_ALPHA lcms2 would leave the alpha bytes of the output unwritten.
  Transform t(cmsCreateTransform(in.get(), in_type, srgb.get(), alpha ? TYPE_RGBA_8 : TYPE_RGB_8,
                                 INTENT_PERCEPTUAL, alpha ? cmsFLAGS_COPY_ALPHA : 0));
  if (!t) return std::move(src);
  auto out = Image::allocate(Info{src.width(), src.height(), Layout{static_cast<uint8_t>(alpha ? 4 : 3), 1}});
  if (!out) return out;
  for (uint32_t y = 0; y < src.height(); ++y) cmsDoTransform(t.get(), src.row(y), out->row(y), src.width());
  return out;
}

}  // namespace qm::image
