// JPEG through libjpeg-turbo, with our own error manager: libjpeg's fatal errors jump back here
// and become error values; its warnings (damaged but readable data) are let pass as libjpeg
// itself does, unless the caller refuses damaged data: then a warning that pixels were lost
// (the data ends early, or its coded data is corrupt) jumps back too. Everything the jump may
// skip lives in JpegState, outside the jumping frame.
#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstring>
#include <optional>
#include <vector>

#include "image/codecs.h"

namespace qm::image::detail {

namespace {

// A progressive file of many tiny scans costs time without bound; no real encoder writes more.
constexpr int kMaxScans = 500;

struct JpegError {
  jpeg_error_mgr mgr;  // first: libjpeg hands back a pointer to it
  jmp_buf jump;
  bool refuse_damaged = false;
  char message[JMSG_LENGTH_MAX] = {};
};

struct JpegState {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  jpeg_progress_mgr progress{};
  bool created = false;
  std::optional<Error> error;
  Info out;
  bool cmyk = false;
  std::vector<uint8_t> scanline;  // what libjpeg writes (CMYK has 4 samples)
  std::vector<uint8_t> rgb;       // CMYK turned into RGB
};

void on_error_exit(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  longjmp(e->jump, 1);
}
void on_output_message(j_common_ptr) {}

// Warnings after which rows of the picture are missing or made up: libjpeg fills the rest grey.
// Bytes before the end-of-image marker lose nothing, so those alone pass.
bool lost_pixels(const jpeg_error_mgr& err) {
  switch (err.msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC: return true;
    case JWRN_EXTRANEOUS_DATA: return err.msg_parm.i[1] != 0xD9;
    default: return false;
  }
}

void on_emit_message(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  ++cinfo->err->num_warnings;
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  if (!e->refuse_damaged || !lost_pixels(*cinfo->err)) return;
  (*cinfo->err->format_message)(cinfo, e->message);
  longjmp(e->jump, 1);
}

void on_progress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    std::snprintf(e->message, sizeof e->message, "more than %d scans", kMaxScans);
    longjmp(e->jump, 1);
  }
}

bool begin_output(JpegState& s, RowSink& sink, const DecodeLimits& limits) {
  auto started = start(sink, s.out, limits);
  if (!started) s.error = started.error();
  return started.has_value();
}

void make_buffers(JpegState& s) {
  s.scanline.resize(size_t{s.cinfo.output_width} * s.cinfo.output_components);
  if (s.cmyk) s.rgb.resize(s.out.row_bytes());
}

// CMYK as JPEG files hold it (Adobe writes the inks inverted: 255 is no ink) into RGB.
void cmyk_to_rgb(const uint8_t* in, uint8_t* out, uint32_t width, bool inverted) {
  for (uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
    unsigned c = in[0], m = in[1], y = in[2], k = in[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    out[0] = static_cast<uint8_t>((c * k + 127) / 255);
    out[1] = static_cast<uint8_t>((m * k + 127) / 255);
    out[2] = static_cast<uint8_t>((y * k + 127) / 255);
  }
}

bool run(JpegState& s, std::span<const uint8_t> bytes, RowSink& sink, const DecodeLimits& limits) {
  if (setjmp(s.err.jump)) return false;
  jpeg_create_decompress(&s.cinfo);
  s.created = true;
  // Whole-image buffers (progressive files) are held to the same limit as the pixels.
  s.cinfo.mem->max_memory_to_use = static_cast<long>(limits.max_pixel_bytes);
  s.progress.progress_monitor = on_progress;
  s.cinfo.progress = &s.progress;
  jpeg_mem_src(&s.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&s.cinfo, TRUE);

  uint8_t channels = 3;
  switch (s.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      s.cinfo.out_color_space = JCS_GRAYSCALE;
      channels = 1;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      s.cinfo.out_color_space = JCS_CMYK;
      s.cmyk = true;
      break;
    default:
      s.cinfo.out_color_space = JCS_RGB;
      break;
  }
  s.out = Info{s.cinfo.image_width, s.cinfo.image_height, Layout{channels, 1}};
  if (!begin_output(s, sink, limits)) return false;

  jpeg_start_decompress(&s.cinfo);
  if (s.cinfo.output_width != s.out.width || s.cinfo.output_height != s.out.height) {
    std::snprintf(s.err.message, sizeof s.err.message, "unexpected output size");
    return false;
  }
  make_buffers(s);
  const bool inverted = s.cinfo.saw_Adobe_marker;
  while (s.cinfo.output_scanline < s.cinfo.output_height) {
    JSAMPROW row = s.scanline.data();
    if (jpeg_read_scanlines(&s.cinfo, &row, 1) != 1) {
      std::snprintf(s.err.message, sizeof s.err.message, "no more scanlines");
      return false;
    }
    if (s.cmyk) {
      cmyk_to_rgb(s.scanline.data(), s.rgb.data(), s.out.width, inverted);
      sink.row(s.rgb.data());
    } else {
      sink.row(s.scanline.data());
    }
  }
  jpeg_finish_decompress(&s.cinfo);
  return true;
}

}  // namespace

std::expected<Info, Error> decode_jpeg(std::span<const uint8_t> bytes, RowSink& sink, const DecodeLimits& limits) {
  if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
    return fail(Error::Kind::Corrupt, "not a JPEG file (no start-of-image marker)");
  }
  JpegState s;
  s.cinfo.err = jpeg_std_error(&s.err.mgr);
  s.err.mgr.error_exit = on_error_exit;
  s.err.mgr.output_message = on_output_message;
  s.err.mgr.emit_message = on_emit_message;
  s.err.refuse_damaged = limits.refuse_damaged;
  const bool ok = run(s, bytes, sink, limits);
  if (s.created) jpeg_destroy_decompress(&s.cinfo);
  if (!ok) {
    if (s.error) return std::unexpected(*s.error);
    return fail(Error::Kind::Corrupt, std::string("JPEG: ") + s.err.message);
  }
  return s.out;
}

}  // namespace qm::image::detail
