/*
 * Makes a compressed copy of one picture file. load decodes it and brings it to 8-bit, upright
 * sRGB pixels; compress_image then narrows it if asked, encodes it by the requested format and
 * writes it in one atomic step. The format string settles both the encoder and the output
 * extension. Both sizes in the answer come from the file system, one taken before decoding and one
 * after writing. The steps hand their failures back as values, and cmd_compress_image turns the
 * final one into a failed call.
 */
#include "commands/compress/compress_image.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>

#include "commands/compress/answer.h"
#include "image/colour.h"
#include "image/convert.h"
#include "image/decode.h"
#include "image/format.h"
#include "image/jpeg_encode.h"
#include "image/lanczos.h"
#include "image/png_encode.h"
#include "image/traits.h"
#include "image/webp_encode.h"
#include "commands/docx/docx_text.h"
#include "ipc/record_write.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace qm::compress {

namespace {

// Shared by the failures of stat, decoding and scaling: the code and the path parameter are the
// same, and only detail tells them apart.
AppError read_failed(const std::string& path, std::string detail) {
  return app_error_with_params("COMPRESS.READ_FAILED", std::move(detail), "path", path);
}

// The file name without its last extension; "image" when there is none that is valid text.
std::string stem_of(const std::string& path) {
  const auto name = last_component(path);
  if (!name) return "image";
  const size_t dot = name->rfind('.');
  // Cuts at the last dot only: "a.b.png" gives "a.b", and ".photo" stays whole because its only
  // dot is the first character.
  std::string stem = dot == std::string::npos || dot == 0 ? *name : name->substr(0, dot);
  // The stem goes into the JSON answer as well as the output name, and JSON text has to be valid
  // UTF-8.
  if (stem.empty() || !docx::is_valid_utf8(stem)) return "image";
  return stem;
}

// Decoded by the extension's format (a damaged JPEG refused), 8-bit, upright and in sRGB.
std::expected<image::Image, std::string> load(const std::string& path) {
  // The extension picks the decoder here, unlike recode_picture, which looks at the content.
  const auto format = image::format_from_extension(path);
  if (!format) return std::unexpected(std::string("no decoder for the file's extension"));
  auto bytes = image::read_image_file(path);
  if (!bytes) return std::unexpected(bytes.error().message);
  const auto data = image::as_bytes(*bytes);
  image::DecodeLimits limits;
  limits.refuse_damaged = true;
  auto img = image::decode(data, *format, limits);
  if (!img) return std::unexpected(img.error().message);
  // Orientation and colour profile are read from the encoded bytes, since the steps below need
  // them after decoding.
  const image::Traits traits = image::read_traits(data, *format);
  auto eight = image::to_8bit(std::move(*img));
  if (!eight) return std::unexpected(eight.error().message);
  // Turning happens before the caller looks at the width. A picture stored as 4000x3000 with a
  // quarter turn is 3000 wide when max_width is applied.
  auto upright = image::apply_orientation(std::move(*eight), traits.orientation);
  if (!upright) return std::unexpected(upright.error().message);
  // Nothing to convert when there is no profile or the profile is already sRGB; an sRGB chunk
  // takes precedence over an embedded profile.
  if (traits.icc.empty() || traits.srgb_chunk || image::is_srgb_profile(traits.icc)) return std::move(*upright);
  auto srgb = image::profile_to_srgb(std::move(*upright), traits.icc);
  if (!srgb) return std::unexpected(srgb.error().message);
  return std::move(*srgb);
}

}  // namespace

std::expected<json, AppError> compress_image(const CompressImageRequest& req) {
  struct stat st{};
  // The NUL test comes first because c_str() would end at the NUL and stat would examine a
  // different, shorter path. No system call has set errno in that case, so EINVAL stands in for
  // it.
  if (req.path.find('\0') != std::string::npos || ::stat(req.path.c_str(), &st) != 0)
    return std::unexpected(read_failed(req.path, os_error_text(req.path.find('\0') != std::string::npos ? EINVAL : errno)));
  const auto original_bytes = static_cast<uint64_t>(st.st_size);

  auto img = load(req.path);
  if (!img) return std::unexpected(read_failed(req.path, "无法读取图片: " + img.error()));
  if (req.max_width != 0 && img->width() > req.max_width) {
    // The height follows the width: 4000x3000 with max_width 1600 gives 1600 * 3000 / 4000 = 1200.
    // Working in double avoids a 32-bit overflow of the product. Narrower pictures are not
    // enlarged.
    const double h = std::round(static_cast<double>(req.max_width) * img->height() / img->width());
    const auto box_h = static_cast<uint32_t>(std::clamp(h, 0.0, 4294967295.0));
    auto fitted = image::fit_lanczos3(std::move(*img), req.max_width, box_h);
    if (!fitted) return std::unexpected(read_failed(req.path, "无法读取图片: " + fitted.error().message));
    img = std::move(*fitted);
  }

  std::string ext = "webp";
  if (req.format == "jpg" || req.format == "jpeg") ext = "jpg";
  else if (req.format == "png") ext = "png";
  // "photo.png" compressed to WebP becomes "photo_c.webp" in out_dir.
  const std::string out_path = join_path(req.out_dir, stem_of(req.path) + "_c." + ext);

  // Comes after decoding, so an unreadable picture does not leave a new folder behind.
  if (auto r = create_dir_all(req.out_dir); !r)
    return std::unexpected(app_error_with_params("DIR.CREATE_FAILED", os_error_text(r.error()), "path", req.out_dir));

  // Starts as an error only because expected needs a value; each branch below replaces it.
  std::expected<std::string, std::string> encoded = std::unexpected(std::string());
  if (ext == "jpg") {
    // JPEG has no transparency, so transparent areas are laid on white. The other two formats get
    // RGBA and keep it, and quality plays no part in them.
    auto rgb = image::to_rgb8_on_white(*img);
    encoded = rgb ? image::encode_jpeg(*rgb, req.quality) : std::unexpected(rgb.error().message);
  } else {
    auto rgba = image::to_rgba8(*img);
    if (!rgba) encoded = std::unexpected(rgba.error().message);
    else if (ext == "png") encoded = encode_png_fast(rgba->data(), rgba->width(), rgba->height(), 4);
    else encoded = image::encode_webp_lossless(*rgba);
  }
  if (!encoded) return std::unexpected(app_error_new("UNKNOWN", encoded.error()));
  if (auto r = write_file_atomic(out_path, *encoded); !r)
    return std::unexpected(app_error_with_params("COMPRESS.WRITE_FAILED", os_error_text(r.error()), "path", out_path));
  struct stat out_st{};
  // If this fails the call reports an error although the output file has already been written.
  if (::stat(out_path.c_str(), &out_st) != 0) return std::unexpected(app_error_new("UNKNOWN", os_error_text(errno)));
  const auto compressed_bytes = static_cast<uint64_t>(out_st.st_size);
  // There is no fallback to the source when the result is larger, so saved_percent can be
  // negative: 100 bytes growing to 120 gives -20.
  return rec::to_json_of(ImageCompression{stem_of(req.path), out_path, original_bytes, compressed_bytes,
                                          saved_percent(original_bytes, compressed_bytes)});
}

CmdResult cmd_compress_image(CallCtx&, const Args& args) {
  CompressImageRequest req{args.text("path"), args.text("format"), static_cast<int>(args.integer("quality")),
                           static_cast<uint32_t>(args.integer("max_width")), args.text("out_dir")};
  auto r = compress_image(req);
  if (!r) return fail(std::move(r.error()));
  return std::move(*r);
}

}  // namespace qm::compress
