// GIF through giflib: the first frame only, drawn on the logical screen. Pixels of the screen
// that the frame does not cover are transparent black; a transparent palette index keeps its
// palette colour with alpha 0. Every giflib call's result is checked.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/codecs.h"

namespace qm::image::detail {

namespace {

// The read position giflib's callback moves through the caller's bytes; pos never passes
// bytes.size(), so the subtraction in on_read cannot wrap.
struct GifInput {
  std::span<const uint8_t> bytes;
  size_t pos = 0;
};

// Near the end it hands out what is left, such as 10 bytes when 255 are asked for; giflib takes
// the short count as a failed read.
int on_read(GifFileType* gif, GifByteType* out, int n) {
  auto* in = static_cast<GifInput*>(gif->UserData);
  if (n <= 0) return 0;
  const size_t take = std::min(static_cast<size_t>(n), in->bytes.size() - in->pos);
  std::memcpy(out, in->bytes.data() + in->pos, take);
  in->pos += take;
  return static_cast<int>(take);
}

std::unexpected<Error> gif_error(int code) {
  const char* text = GifErrorString(code);
  return fail(Error::Kind::Corrupt, std::string("GIF: ") + (text ? text : "error " + std::to_string(code)));
}

// Closes the decoder on every return after a successful open. The colour tables and frame
// description belong to gif, so they must not be used past that point.
struct GifCloser {
  GifFileType* gif;
  ~GifCloser() {
    int err = 0;
    DGifCloseFile(gif, &err);
  }
};

}  // namespace

std::expected<Info, Error> decode_gif(std::span<const uint8_t> bytes, RowSink& sink, const DecodeLimits& limits) {
  GifInput input{bytes};
  int err = 0;
  GifFileType* gif = DGifOpen(&input, on_read, &err);
  if (!gif) return gif_error(err);
  GifCloser closer{gif};

  // This start value is -1, which equals no palette index, so a frame without a graphics control
  // block is drawn opaque.
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return gif_error(gif->Error);
    if (type == TERMINATE_RECORD_TYPE) return fail(Error::Kind::Corrupt, "GIF: no picture in the file");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return gif_error(gif->Error);
      bool first = true;
      // An extension is a chain of sub-blocks, each with its length in ext[0] and its data after
      // it; giflib sets ext to null at the end. The whole chain must be read before the next
      // record can be.
      while (ext) {
        // Only the graphics control block just before the frame counts.
        if (code == GRAPHICS_EXT_FUNC_CODE && first) {
          GraphicsControlBlock gcb;
          if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
        }
        first = false;
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return gif_error(gif->Error);
      }
      continue;
    }
    if (type == IMAGE_DESC_RECORD_TYPE) break;
  }
  if (DGifGetImageDesc(gif) == GIF_ERROR) return gif_error(gif->Error);

  const GifImageDesc& frame = gif->Image;
  if (frame.Width <= 0 || frame.Height <= 0) return fail(Error::Kind::Corrupt, "GIF: a frame without pixels");
  // The frame's own table takes precedence over the one shared by the file.
  const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (!map || !map->Colors) return fail(Error::Kind::Corrupt, "GIF: no colour table");
  // A screen of no size (seen in the wild) takes the frame's extent.
  uint32_t width = static_cast<uint32_t>(gif->SWidth);
  uint32_t height = static_cast<uint32_t>(gif->SHeight);
  // A frame 20 wide at Left 10 then gives a width of 30, so its offset is kept as a transparent
  // margin.
  if (width == 0 || height == 0) {
    width = static_cast<uint32_t>(frame.Left + frame.Width);
    height = static_cast<uint32_t>(frame.Top + frame.Height);
  }
  const Info out{width, height, Layout{4, 1}};
  // The sink gets the size first, so a refusal here comes before the pixel buffer is allocated.
  if (auto started = start(sink, out, limits); !started) return std::unexpected(started.error());
  auto img = Image::allocate(out, limits.max_pixel_bytes);
  if (!img) return std::unexpected(img.error());
  // allocate() leaves the contents undefined; zeros make what the frame does not cover transparent
  // black.
  std::memset(img->data(), 0, out.byte_size());

  std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
  // Copies the line just read to row fy of the frame, clipped to the screen. Off-screen rows are
  // still read by the loops below, since giflib hands out lines in stream order.
  const auto draw = [&](uint32_t fy) {
    const int64_t y = int64_t{frame.Top} + fy;
    if (y < 0 || y >= int64_t{height}) return;
    uint8_t* row = img->row(static_cast<uint32_t>(y));
    for (int fx = 0; fx < frame.Width; ++fx) {
      const int64_t x = int64_t{frame.Left} + fx;
      if (x < 0 || x >= int64_t{width}) continue;
      const int idx = line[static_cast<size_t>(fx)];
      if (idx >= map->ColorCount) continue;  // outside the table: stays transparent black
      uint8_t* px = row + x * 4;
      px[0] = map->Colors[idx].Red;
      px[1] = map->Colors[idx].Green;
      px[2] = map->Colors[idx].Blue;
      px[3] = idx == transparent ? 0 : 255;
    }
  };
  const auto rows = static_cast<uint32_t>(frame.Height);
  // Interlaced lines arrive in four passes: a frame of 10 rows comes as 0, 8, then 4, then 2, 6,
  // then 1, 3, 5, 7, 9.
  if (frame.Interlace) {
    static constexpr uint32_t kStart[] = {0, 4, 2, 1};
    static constexpr uint32_t kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (uint32_t fy = kStart[pass]; fy < rows; fy += kStep[pass]) {
        if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) return gif_error(gif->Error);
        draw(fy);
      }
    }
  } else {
    for (uint32_t fy = 0; fy < rows; ++fy) {
      if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) return gif_error(gif->Error);
      draw(fy);
    }
  }
  // Handed over only once every line has been decoded, so a frame cut short gives an error and no
  // picture.
  sink.whole(std::move(*img));
  return out;
}

}  // namespace qm::image::detail
