// libjpeg-turbo's compressor with our own error manager: a fatal error jumps back here and
// becomes an error value. Everything the jump may skip lives in Encoder, outside its frame.
#include "image/jpeg_encode.h"

#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>

namespace qm::image {

namespace {

struct Encoder {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr mgr{};
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  bool created = false;
};

void on_error_exit(j_common_ptr cinfo) {
  auto* e = static_cast<Encoder*>(cinfo->client_data);
  (*cinfo->err->format_message)(cinfo, e->message);
  longjmp(e->jump, 1);
}
void on_output_message(j_common_ptr) {}

bool run(Encoder& e, const Image& rgb, int quality) {
  if (setjmp(e.jump)) return false;
  jpeg_create_compress(&e.cinfo);
  e.created = true;
  e.cinfo.client_data = &e;
  jpeg_mem_dest(&e.cinfo, &e.out, &e.out_size);
  e.cinfo.image_width = rgb.width();
  e.cinfo.image_height = rgb.height();
  e.cinfo.input_components = 3;
  e.cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&e.cinfo);
  // The example tables scaled by quality and held to 8 bits (baseline).
  jpeg_set_quality(&e.cinfo, quality, TRUE);
  for (int c = 0; c < e.cinfo.num_components; ++c) {
    e.cinfo.comp_info[c].h_samp_factor = 1;
    e.cinfo.comp_info[c].v_samp_factor = 1;
  }
  // Huffman tables made for this picture (a second pass over its coefficients): still baseline,
  // the same quantisation and pixels, fewer bytes than the example tables give.
  e.cinfo.optimize_coding = TRUE;
  e.cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_compress(&e.cinfo, TRUE);
  while (e.cinfo.next_scanline < e.cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.row(e.cinfo.next_scanline));
    jpeg_write_scanlines(&e.cinfo, &row, 1);
  }
  jpeg_finish_compress(&e.cinfo);
  return true;
}

}  // namespace

std::expected<std::string, std::string> encode_jpeg(const Image& rgb, int quality) {
  if (rgb.layout() != Layout{3, 1}) return std::unexpected(std::string("JPEG encoding needs 8-bit RGB"));
  if (rgb.width() == 0 || rgb.height() == 0) return std::unexpected(std::string("JPEG: empty picture"));
  if (rgb.width() > 65535 || rgb.height() > 65535)
    return std::unexpected(std::string("JPEG: a side is longer than 65535 pixels"));
  Encoder e;
  e.cinfo.err = jpeg_std_error(&e.mgr);
  e.mgr.error_exit = on_error_exit;
  e.mgr.output_message = on_output_message;
  const bool ok = run(e, rgb, std::clamp(quality, 1, 100));
  if (e.created) jpeg_destroy_compress(&e.cinfo);
  std::string bytes;
  if (ok && e.out) bytes.assign(reinterpret_cast<const char*>(e.out), e.out_size);
  std::free(e.out);
  if (!ok) return std::unexpected(std::string("JPEG: ") + e.message);
  return bytes;
}

}  // namespace qm::image
