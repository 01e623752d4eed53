/*
 * Turns a path into 8-bit pixels: the extension alone picks the decoder, and an unknown one fails
 * before the file is read; errors from later steps pass through unchanged.
 */
#include "image/decode_file.h"

#include "image/convert.h"
#include "image/decode.h"
#include "image/format.h"

namespace qm::image {

std::expected<Image, Error> decode_file_8bit(const std::string& path) {
  const auto format = format_from_extension(path);
  if (!format) return fail(Error::Kind::Unsupported, "no decoder for the file's extension");
  auto bytes = read_image_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  auto img = decode(as_bytes(*bytes), *format);
  if (!img) return img;
  return to_8bit(std::move(*img));
}

}  // namespace qm::image
