/*
 * Turns an image file into packed 8-bit samples, using libwebp for names ending in webp and
 * stb_image for the rest. decode_for_thumb checks the header and size, reads the whole file, and
 * copies the decoder's buffer into a vector, so the caller never has to free library memory.
 */
#include "image/thumb_decode.h"

#include <stb_image.h>
#include <webp/decode.h>

#include <cstring>

#include "image/file_size.h"
#include "platform/fs.h"

namespace qm {

namespace {

// Counted at four bytes a pixel whatever the channels: 16384 × 8192 comes to exactly this and
// passes, one more row does not.
constexpr uint64_t kMaxPixelBytes = uint64_t{512} << 20;

// ASCII lower case, without the dot. A dot that belongs to a directory, or that opens the name
// after a slash, gives no extension: "a.b/c" and "/x/.webp" both yield "".
std::string ext_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash + 2)) return "";
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext;
}

}  // namespace

std::expected<Pixels8, std::string> decode_for_thumb(const std::string& path) {
  // The header first: its format must be the one the name gives, and its size within the limit
  // before any pixel memory is taken.
  auto size = image_size_of_file_as_named(path);
  if (!size) return std::unexpected(size.error());
  if (uint64_t{size->width} * size->height * 4 > kMaxPixelBytes) {
    return std::unexpected(std::string("image too large"));
  }
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(os_error_text(bytes.error()));
  Pixels8 out;
  if (ext_of(path) == "webp") {
    int w = 0, h = 0;
    uint8_t* rgba = WebPDecodeRGBA(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(), &w, &h);
    if (!rgba) return std::unexpected(std::string("invalid WebP data"));
    out = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), 4,
           std::vector<uint8_t>(rgba, rgba + size_t(w) * size_t(h) * 4)};
    WebPFree(rgba);
    return out;
  }
  int w = 0, h = 0, n = 0;
  // The last argument 0 keeps the file's own channel count, which comes back in n and sizes the
  // copy below.
  stbi_uc* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes->data()),
                                      static_cast<int>(bytes->size()), &w, &h, &n, 0);
  if (!px) return std::unexpected(std::string(stbi_failure_reason() ? stbi_failure_reason() : "decode failed"));
  out = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), static_cast<uint8_t>(n),
         std::vector<uint8_t>(px, px + size_t(w) * size_t(h) * size_t(n))};
  stbi_image_free(px);
  return out;
}

}  // namespace qm
