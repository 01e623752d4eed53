// libFuzzer target: any bytes through one picture decoder (chosen when built, with
// -DFUZZ_FORMAT=Png, Jpeg, Webp, Gif, Bmp or Tiff), the metadata reader and the header reader,
// under a pixel limit small enough to keep each run quick.
#include <cstdint>
#include <span>
#include <string_view>

#include "image/convert.h"
#include "image/decode.h"
#include "image/header.h"
#include "image/traits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qm::image;
  const std::span<const uint8_t> bytes(data, size);
  constexpr Format format = Format::FUZZ_FORMAT;
  (void)read_traits(bytes, format);
  (void)image_size_from_header(std::string_view(reinterpret_cast<const char*>(data), size));
  auto img = decode(bytes, format, DecodeLimits{uint64_t{64} << 20});
  if (img) (void)to_rgba8(*img);
  return 0;
}
