#include "image/decode_file.h"

#include <cstring>

#include "image/decode.h"
#include "image/format.h"

namespace qm::image {

std::expected<Image, Error> decode_file_8bit(const std::string& path) {
  const auto format = format_from_extension(path);
  if (!format) return fail(Error::Kind::Unsupported, "no decoder for the file's extension");
  auto bytes = read_image_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  auto img = decode(as_bytes(*bytes), *format);
  if (!img || img->layout().bytes_per_sample == 1) return img;
  const Info& in = img->info();
  auto out = Image::allocate(Info{in.width, in.height, Layout{in.layout.channels, 1}});
  if (!out) return std::unexpected(out.error());
  const uint64_t samples = uint64_t{in.width} * in.height * in.layout.channels;
  const uint8_t* src = img->data();
  uint8_t* dst = out->data();
  for (uint64_t i = 0; i < samples; ++i) {
    uint16_t v;
    std::memcpy(&v, src + i * 2, 2);
    dst[i] = static_cast<uint8_t>((uint32_t{v} * 255 + 32767) / 65535);
  }
  return out;
}

}  // namespace qm::image
