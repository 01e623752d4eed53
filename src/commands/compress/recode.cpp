/*
 * Decides whether one embedded picture gets a replacement and produces it. The format is
 * recognised from the content, pictures that depend on their metadata are declined, and the others
 * are decoded, shrunk if too large and encoded again. An empty result means the caller should keep
 * the original; failures to decode, scale or encode end that way too, without an error. No state
 * is shared between calls, and compress_docx makes them from several threads.
 */
#include "commands/compress/recode.h"

#include <algorithm>
#include <cmath>

#include "image/colour.h"
#include "image/convert.h"
#include "image/decode.h"
#include "image/format.h"
#include "image/jpeg_encode.h"
#include "image/lanczos.h"
#include "image/png_encode.h"
#include "image/traits.h"
#include "image/webp_encode.h"

namespace qm::compress {

namespace {

using image::Format;
using image::Image;

// What a viewer shows would change if the picture lost its metadata.
bool look_depends_on_metadata(std::span<const uint8_t> bytes, Format format) {
  // Re-encoding here neither turns the pixels nor converts their colours, so a rotated JPEG or a
  // picture with a profile other than sRGB would look different afterwards.
  const image::Traits t = image::read_traits(bytes, format);
  if (format == Format::Jpeg && (t.orientation != 1 || t.inks)) return true;
  if (t.icc.empty() || t.srgb_chunk) return false;
  return !image::is_srgb_profile(t.icc);
}

// The clamp keeps the conversion defined, since a double outside the range of uint32_t must not be
// cast to it.
uint32_t rounded_side(double v) { return static_cast<uint32_t>(std::clamp(std::round(v), 0.0, 4294967295.0)); }

}  // namespace

std::optional<Recoded> recode_picture(std::string_view data, const RecodeOptions& opt) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  // min keeps first() within the span when the data is shorter than 16 bytes.
  const auto format = image::format_from_content(bytes.first(std::min<size_t>(bytes.size(), 16)));
  if (!format || (*format != Format::Jpeg && *format != Format::Png && *format != Format::Webp)) return std::nullopt;
  if (look_depends_on_metadata(bytes, *format)) return std::nullopt;
  image::DecodeLimits limits;
  limits.refuse_damaged = true;  // a picture with made-up rows is copied as it is
  auto img = image::decode(bytes, *format, limits);
  if (!img) return std::nullopt;

  const uint32_t long_edge = std::max(img->width(), img->height());
  // A target_edge of 0 means no scaling, and smaller pictures are not enlarged. For 4000x3000 with
  // a limit of 2000, s is 0.5 and the box is 2000x1500.
  if (opt.target_edge >= 1 && long_edge > opt.target_edge) {
    const double s = static_cast<double>(opt.target_edge) / long_edge;
    const uint32_t box_w = rounded_side(img->width() * s), box_h = rounded_side(img->height() * s);
    auto small = image::to_8bit(std::move(*img));
    if (!small) return std::nullopt;
    img = image::fit_lanczos3(std::move(*small), box_w, box_h);
    if (!img) return std::nullopt;
  }

  std::expected<std::string, std::string> encoded = std::unexpected(std::string());
  std::string_view ext;
  // A JPEG stays JPEG whatever png_as_png says; that option only matters for PNG sources.
  if (*format == Format::Jpeg) {
    auto rgb = image::to_rgb8(*img);
    if (!rgb) return std::nullopt;
    encoded = image::encode_jpeg(*rgb, opt.quality);
    ext = "jpg";
  } else if (*format == Format::Png && opt.png_as_png) {
    auto rgba = image::to_rgba8(*img);
    if (!rgba) return std::nullopt;
    encoded = encode_png_fast(rgba->data(), rgba->width(), rgba->height(), 4);
    ext = "png";
  } else if (*format == Format::Png) {
    // Transparent areas need a background here because JPEG cannot store them.
    auto rgb = image::to_rgb8_on_white(*img);
    if (!rgb) return std::nullopt;
    encoded = image::encode_jpeg(*rgb, opt.quality);
    ext = "jpg";
  } else {
    auto rgba = image::to_rgba8(*img);
    if (!rgba) return std::nullopt;
    encoded = image::encode_webp_lossless(*rgba);
    ext = "webp";
  }
  // Only a strictly smaller result is used, even after scaling; otherwise the original stays at
  // full size. This is why the picture total of compress_docx cannot grow.
  if (!encoded || encoded->size() >= data.size()) return std::nullopt;
  // ext refers to string literals, so it remains valid after the return.
  return Recoded{std::move(*encoded), ext};
}

}  // namespace qm::compress
