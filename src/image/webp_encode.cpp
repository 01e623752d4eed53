/*
 * Encodes an 8-bit RGBA picture as a lossless WebP file held in a string. The pixels are imported
 * into a libwebp picture, the encoder writes to a growing memory buffer, and the result is copied
 * out. Two local guards free the picture and the buffer on each return after they are set up.
 */
#include "image/webp_encode.h"

#include <webp/encode.h>

namespace qm::image {

namespace {

const char* encode_error_text(WebPEncodingError e) {
  switch (e) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY: return "out of memory";
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory for the bitstream";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "bad picture size";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
    case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "partition overflow";
    case VP8_ENC_ERROR_BAD_WRITE: return "write failed";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "file too big";
    default: return "encoding failed";
  }
}

}  // namespace

std::expected<std::string, std::string> encode_webp_lossless(const Image& rgba) {
  if (rgba.layout() != Layout{4, 1}) return std::unexpected(std::string("WebP encoding needs 8-bit RGBA"));
  if (rgba.width() == 0 || rgba.height() == 0 || rgba.width() > WEBP_MAX_DIMENSION ||
      rgba.height() > WEBP_MAX_DIMENSION) {
    return std::unexpected(std::string("WebP: bad picture size"));
  }
  WebPConfig config;
  if (!WebPConfigInit(&config)) return std::unexpected(std::string("WebP: encoder unavailable"));
  config.lossless = 1;
  // Keeps the colour values under fully transparent pixels, which the encoder may otherwise change
  // to compress better.
  config.exact = 1;
  // In lossless mode quality sets the effort spent on compression; the pixels come out the same.
  config.quality = 75;
  config.method = 4;
  WebPPicture pic;
  if (!WebPPictureInit(&pic)) return std::unexpected(std::string("WebP: encoder unavailable"));
  // Set before the import, which reads the flag to choose between ARGB and YUV storage, and needs
  // the width and height as well.
  pic.use_argb = 1;
  pic.width = static_cast<int>(rgba.width());
  pic.height = static_cast<int>(rgba.height());
  struct PictureFree {
    WebPPicture* p;
    ~PictureFree() { WebPPictureFree(p); }
  } free_pic{&pic};
  if (!WebPPictureImportRGBA(&pic, rgba.data(), static_cast<int>(rgba.info().row_bytes())))
    return std::unexpected(std::string("WebP: ") + encode_error_text(pic.error_code));
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  struct WriterFree {
    WebPMemoryWriter* w;
    ~WriterFree() { WebPMemoryWriterClear(w); }
  } free_writer{&writer};
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  if (!WebPEncode(&config, &pic)) return std::unexpected(std::string("WebP: ") + encode_error_text(pic.error_code));
  // The string takes its copy before the guards run, so releasing writer.mem does not affect it.
  return std::string(reinterpret_cast<const char*>(writer.mem), writer.size);
}

}  // namespace qm::image
