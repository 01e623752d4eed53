#pragma once
// Pictures made by the tests: built pixel by pixel in memory, and written in every format the
// decoders read, with the codec libraries themselves (header-only: only the tests need it).
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/image.h"

namespace qm::test {

//! A picture of the given size and layout whose sample (x, y, channel) is value(x, y, c).
inline image::Image picture(uint32_t w, uint32_t h, image::Layout layout,
                            const std::function<uint32_t(uint32_t, uint32_t, uint32_t)>& value) {
  auto img = image::Image::allocate(image::Info{w, h, layout});
  if (!img) throw std::runtime_error(img.error().message);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = img->row(y);
    for (uint32_t x = 0; x < w; ++x) {
      for (uint32_t c = 0; c < layout.channels; ++c) {
        const uint32_t v = value(x, y, c);
        uint8_t* p = row + (uint64_t{x} * layout.channels + c) * layout.bytes_per_sample;
        if (layout.bytes_per_sample == 1) {
          *p = static_cast<uint8_t>(v);
        } else {
          const auto v16 = static_cast<uint16_t>(v);
          std::memcpy(p, &v16, 2);
        }
      }
    }
  }
  return std::move(*img);
}

//! Sample (x, y, c) of a picture.
inline uint32_t sample_at(const image::Image& img, uint32_t x, uint32_t y, uint32_t c) {
  const image::Layout& l = img.layout();
  const uint8_t* p = img.row(y) + (uint64_t{x} * l.channels + c) * l.bytes_per_sample;
  if (l.bytes_per_sample == 1) return *p;
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

namespace detail_pictures {
inline void png_append(png_structp png, png_bytep data, size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
inline void png_flush(png_structp) {}
inline void png_throw(png_structp, png_const_charp msg) {
  std::fprintf(stderr, "test PNG writer: %s\n", msg);
  std::abort();
}
}  // namespace detail_pictures

//! A PNG of the picture (grey, grey+alpha, RGB or RGBA; 8 or 16 bits), interlaced on request;
//! with the row filters given (PNG_FILTER_* bits, 0 for libpng's choice) and its image data in
//! chunks of at most idat_bytes (0 for libpng's 8 KiB).
inline std::string png_bytes(const image::Image& img, bool interlaced = false, int filters = 0,
                             size_t idat_bytes = 0) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, detail_pictures::png_throw, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, detail_pictures::png_append, detail_pictures::png_flush);
  static constexpr int kTypes[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                   PNG_COLOR_TYPE_RGB_ALPHA};
  png_set_IHDR(png, info, img.width(), img.height(), img.layout().bytes_per_sample * 8, kTypes[img.layout().channels],
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (filters != 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
  if (idat_bytes != 0) png_set_compression_buffer_size(png, idat_bytes);
  png_write_info(png, info);
  if (img.layout().bytes_per_sample == 2) png_set_swap(png);
  std::vector<png_bytep> rows(img.height());
  for (uint32_t y = 0; y < img.height(); ++y) rows[y] = const_cast<png_bytep>(img.row(y));
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

//! A PNG of packed samples: grey (PNG_COLOR_TYPE_GRAY) or palette indices at `depth` bits,
//! sample(x, y) each; a palette of RGB colours and tRNS alphas for its first entries.
inline std::string png_packed_bytes(uint32_t w, uint32_t h, int color_type, int depth,
                                    const std::function<uint8_t(uint32_t, uint32_t)>& sample,
                                    const std::vector<png_color>& palette = {},
                                    const std::vector<uint8_t>& alphas = {}) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, detail_pictures::png_throw, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, detail_pictures::png_append, detail_pictures::png_flush);
  png_set_IHDR(png, info, w, h, depth, color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!alphas.empty()) png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
  png_write_info(png, info);
  png_set_packing(png);
  std::vector<uint8_t> row(w);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) row[x] = sample(x, y);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

//! A baseline JPEG of an 8-bit grey, RGB or CMYK (4 channels, written with the Adobe marker)
//! picture at the given quality, colour without subsampling.
inline std::string jpeg_bytes(const image::Image& img, int quality = 100) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = img.width();
  c.image_height = img.height();
  c.input_components = img.layout().channels;
  c.in_color_space = img.layout().channels == 1 ? JCS_GRAYSCALE : img.layout().channels == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&c);
  if (img.layout().channels == 4) jpeg_set_colorspace(&c, JCS_CMYK);
  jpeg_set_quality(&c, quality, TRUE);
  for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(img.row(c.next_scanline));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<const char*>(mem), size);
  free(mem);
  return out;
}

//! A WebP of an 8-bit RGB or RGBA picture: lossless (keeping the colour under transparent
//! pixels too), or lossy at the given quality.
inline std::string webp_bytes(const image::Image& img, bool lossless = true, float quality = 90) {
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = lossless ? 1 : 0;
  config.exact = 1;
  config.quality = quality;
  WebPPicture pic;
  WebPPictureInit(&pic);
  pic.use_argb = lossless ? 1 : 0;
  pic.width = static_cast<int>(img.width());
  pic.height = static_cast<int>(img.height());
  const int stride = static_cast<int>(img.info().row_bytes());
  if (img.layout().channels == 4) {
    WebPPictureImportRGBA(&pic, img.data(), stride);
  } else {
    WebPPictureImportRGB(&pic, img.data(), stride);
  }
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  if (!WebPEncode(&config, &pic)) throw std::runtime_error("webp encode");
  std::string bytes(reinterpret_cast<const char*>(writer.mem), writer.size);
  WebPMemoryWriterClear(&writer);
  WebPPictureFree(&pic);
  return bytes;
}

//! One frame of a GIF: its place on the screen and its palette indices (w × h).
struct GifFrame {
  int left = 0, top = 0, w = 0, h = 0;
  std::vector<uint8_t> indices;
  int transparent = -1;  //!< palette index shown transparent, -1 for none
  bool interlaced = false;
};

namespace detail_pictures {
inline int gif_append(GifFileType* gif, const GifByteType* data, int n) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
  return n;
}
}  // namespace detail_pictures

//! A GIF of a screen with one global palette (at most 256 RGB colours) and the given frames.
inline std::string gif_bytes(int screen_w, int screen_h, const std::vector<GifColorType>& palette,
                             const std::vector<GifFrame>& frames) {
  std::string out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, detail_pictures::gif_append, &err);
  int size = 2;
  while (size < static_cast<int>(palette.size())) size *= 2;
  std::vector<GifColorType> colours(palette);
  colours.resize(static_cast<size_t>(size));
  ColorMapObject* map = GifMakeMapObject(size, colours.data());
  EGifSetGifVersion(gif, true);
  if (EGifPutScreenDesc(gif, screen_w, screen_h, 8, 0, map) == GIF_ERROR) throw std::runtime_error("gif screen");
  for (const GifFrame& f : frames) {
    if (f.transparent >= 0) {
      GraphicsControlBlock gcb{};
      gcb.TransparentColor = f.transparent;
      GifByteType ext[4];
      const size_t len = EGifGCBToExtension(&gcb, ext);
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext);
    }
    if (EGifPutImageDesc(gif, f.left, f.top, f.w, f.h, f.interlaced, nullptr) == GIF_ERROR)
      throw std::runtime_error("gif frame");
    // Interlaced frames are written in the four passes' row order.
    std::vector<int> order;
    if (f.interlaced) {
      for (int start : {0, 4, 2, 1}) {
        const int step = start == 0 || start == 4 ? 8 : (start == 2 ? 4 : 2);
        for (int y = start; y < f.h; y += step) order.push_back(y);
      }
    } else {
      for (int y = 0; y < f.h; ++y) order.push_back(y);
    }
    for (int y : order) {
      std::vector<GifPixelType> line(f.indices.begin() + y * f.w, f.indices.begin() + (y + 1) * f.w);
      if (EGifPutLine(gif, line.data(), f.w) == GIF_ERROR) throw std::runtime_error("gif line");
    }
  }
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

//! An uncompressed BMP of an 8-bit RGB (24 bits per pixel) or RGBA (32 bits, alpha in the top
//! byte) picture, stored bottom-up.
inline std::string bmp_bytes(const image::Image& img) {
  const uint32_t ch = img.layout().channels;
  const uint32_t row = (img.width() * ch + 3) / 4 * 4;
  const uint32_t header = 14 + 40;
  std::string out(header, '\0');
  const auto put32 = [&](size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
  const auto put16 = [&](size_t at, uint16_t v) { std::memcpy(out.data() + at, &v, 2); };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, header + row * img.height());
  put32(10, header);
  put32(14, 40);
  put32(18, img.width());
  put32(22, img.height());
  put16(26, 1);
  put16(28, static_cast<uint16_t>(ch * 8));
  put32(34, row * img.height());
  for (uint32_t y = img.height(); y-- > 0;) {
    std::string line(row, '\0');
    for (uint32_t x = 0; x < img.width(); ++x) {
      const uint8_t* p = img.row(y) + x * ch;
      line[x * ch] = static_cast<char>(p[2]);
      line[x * ch + 1] = static_cast<char>(p[1]);
      line[x * ch + 2] = static_cast<char>(p[0]);
      if (ch == 4) line[x * ch + 3] = static_cast<char>(p[3]);
    }
    out += line;
  }
  return out;
}

//! A TIFF file of an 8-bit RGB picture, written to path.
inline void write_tiff(const std::string& path, const image::Image& img) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) throw std::runtime_error("tiff open");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, img.width());
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, img.height());
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, img.layout().channels);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
  for (uint32_t y = 0; y < img.height(); ++y) TIFFWriteScanline(tif, const_cast<uint8_t*>(img.row(y)), y, 0);
  TIFFClose(tif);
}

//! The PNG chunk CRC over type and data, for tests that rewrite a header.
inline uint32_t png_crc(const std::string& type_and_data) {
  uint32_t crc = 0xFFFFFFFF;
  for (const char ch : type_and_data) {
    crc ^= static_cast<uint8_t>(ch);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

}  // namespace qm::test
