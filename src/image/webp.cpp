// WebP through libwebp; an animation gives its first frame, composed on its canvas.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

#include "image/codecs.h"

namespace qm::image::detail {

namespace {

// There is no default case: a value outside the list drops out of the switch to the final text.
const char* status_text(VP8StatusCode s) {
  switch (s) {
    case VP8_STATUS_OK: return "no error";
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "damaged bitstream";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "the file ends before the picture does";
  }
  return "unknown error";
}

// Decodes into the decoder's own canvas and hands the sink a copy. The canvas must be 8-bit RGBA,
// since the frame is copied as such by its byte size. The memory limit and the sink's consent both
// come before the decoder is created.
[[nodiscard]] std::expected<Info, Error> first_frame(std::span<const uint8_t> bytes, const Info& canvas, RowSink& sink,
                                       const DecodeLimits& limits) {
  // The animation decoder keeps the canvas twice besides our copy.
  if (canvas.byte_size() * 3 > limits.max_pixel_bytes) {
    // A 4000 × 3000 canvas takes 48,000,000 bytes, so it needs a limit of at least 144,000,000.
    return fail(Error::Kind::TooLarge, "an animation canvas of " + std::to_string(canvas.width) + "x" +
                                           std::to_string(canvas.height) + " needs " +
                                           std::to_string(canvas.byte_size() * 3) + " bytes, above the limit of " +
                                           std::to_string(limits.max_pixel_bytes));
  }
  if (auto started = start(sink, canvas, limits); !started) return std::unexpected(started.error());
  WebPAnimDecoderOptions opts;
  if (!WebPAnimDecoderOptionsInit(&opts)) return fail(Error::Kind::Unsupported, "WebP: animation decoder unavailable");
  opts.color_mode = MODE_RGBA;
  opts.use_threads = 0;
  const WebPData data{bytes.data(), bytes.size()};
  WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &opts);
  if (!dec) return fail(Error::Kind::Corrupt, "WebP: damaged animation");
  // Deletes the decoder on each return below, the failures included.
  struct Closer {
    WebPAnimDecoder* d;
    ~Closer() { WebPAnimDecoderDelete(d); }
  } closer{dec};
  WebPAnimInfo info;
  // The copy below takes its length from canvas, so the decoder's own canvas must have that very
  // size or the read would run past the frame.
  if (!WebPAnimDecoderGetInfo(dec, &info) || info.canvas_width != canvas.width ||
      info.canvas_height != canvas.height) {
    return fail(Error::Kind::Corrupt, "WebP: damaged animation header");
  }
  // The frame stays the decoder's memory, valid only while the decoder lives; it is copied before
  // closer runs and must not be freed here.
  uint8_t* frame = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(dec, &frame, &timestamp) || !frame) {
    return fail(Error::Kind::Corrupt, "WebP: the first frame could not be decoded");
  }
  auto img = Image::allocate(canvas, limits.max_pixel_bytes);
  if (!img) return std::unexpected(img.error());
  std::memcpy(img->data(), frame, canvas.byte_size());
  sink.whole(std::move(*img));
  return canvas;
}

}  // namespace

// The header alone decides the path: an animation goes to first_frame, a still picture is decoded
// straight into the Image the sink will receive, without an intermediate buffer. Once the sink has
// been started a failure can still follow, and then whole is not called.
std::expected<Info, Error> decode_webp(std::span<const uint8_t> bytes, RowSink& sink, const DecodeLimits& limits) {
  WebPBitstreamFeatures features;
  const VP8StatusCode got = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (got != VP8_STATUS_OK) return fail(Error::Kind::Corrupt, std::string("WebP: ") + status_text(got));
  if (features.width <= 0 || features.height <= 0) return fail(Error::Kind::Corrupt, "WebP: no picture size");
  const auto w = static_cast<uint32_t>(features.width);
  const auto h = static_cast<uint32_t>(features.height);
  if (features.has_animation) return first_frame(bytes, Info{w, h, Layout{4, 1}}, sink, limits);

  // The channel count here and the colorspace below must change together: three bytes a pixel go
  // with MODE_RGB, four with MODE_RGBA.
  const Info out{w, h, Layout{static_cast<uint8_t>(features.has_alpha ? 4 : 3), 1}};
  if (auto started = start(sink, out, limits); !started) return std::unexpected(started.error());
  auto img = Image::allocate(out, limits.max_pixel_bytes);
  if (!img) return std::unexpected(img.error());
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return fail(Error::Kind::Unsupported, "WebP: decoder unavailable");
  config.output.colorspace = features.has_alpha ? MODE_RGBA : MODE_RGB;
  // Makes libwebp write into img instead of allocating. The stride and size tell it how far it may
  // write, so both come from the same Info that img was allocated with.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = img->data();
  config.output.u.RGBA.stride = static_cast<int>(out.row_bytes());
  config.output.u.RGBA.size = out.byte_size();
  const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);  // frees nothing of ours: the memory is external
  // Checked after the buffer call so that both outcomes pass through it; on failure img is dropped
  // with whatever rows were written.
  if (status != VP8_STATUS_OK) return fail(Error::Kind::Corrupt, std::string("WebP: ") + status_text(status));
  sink.whole(std::move(*img));
  return out;
}

}  // namespace qm::image::detail
