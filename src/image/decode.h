#pragma once
// Decoding pictures, either into one buffer or row by row into a consumer that never needs the
// whole picture (a resize that keeps only its output). Every decoder reports a damaged,
// truncated or oversized picture as an Error value; none ends the process.
#include <expected>
#include <span>
#include <string>

#include "image/image.h"

namespace qm::image {

//! Receives a decoded picture: begin() once with its size and layout, then every row exactly
//! once, top to bottom. A decoder that holds the whole picture anyway may hand it over with
//! whole() instead of the rows.
class RowSink {
 public:
  virtual ~RowSink() = default;
  //! Called before the first row; an error stops the decoding with that error.
  [[nodiscard]] virtual std::expected<void, Error> begin(const Info& info) = 0;
  //! One row of info.row_bytes() bytes (16-bit samples aligned to 2 bytes).
  virtual void row(const uint8_t* samples) = 0;
  //! The whole picture at once, after begin(); by default handed on row by row.
  virtual void whole(Image&& img);
};

struct DecodeLimits {
  //! The most pixel memory the decoded picture may need (its Info::byte_size()).
  uint64_t max_pixel_bytes = kMaxPixelBytes;
  //! A JPEG that decodes only with rows made up (its data ends early or its coded data is
  //! corrupt) is refused as Corrupt, where by default the decoder's grey fill is handed on.
  bool refuse_damaged = false;
};

//! Decodes the bytes as a picture of the given format (its first frame for animations), handing
//! it to sink. Before the sink sees the picture, and before any pixel buffer is allocated, a
//! picture whose pixels need more than the limit is refused (TooLarge). Samples are kept as the
//! file holds them: grey, grey and alpha, RGB or RGBA, 8 or 16 bits (palettes expanded, grey
//! below 8 bits scaled to 8, a transparent colour turned into alpha, CMYK turned into RGB).
[[nodiscard]] std::expected<Info, Error> decode_rows(std::span<const uint8_t> bytes, Format format, RowSink& sink,
                                                     const DecodeLimits& limits = {});

//! The same, into one buffer.
[[nodiscard]] std::expected<Image, Error> decode(std::span<const uint8_t> bytes, Format format,
                                                 const DecodeLimits& limits = {});

//! Decodes the bytes as the format their signature shows, whatever the file is called
//! (Unsupported when no signature is known).
[[nodiscard]] std::expected<Image, Error> decode_by_content(std::span<const uint8_t> bytes,
                                                            const DecodeLimits& limits = {});

//! Files larger than this are refused before they are read (1 GiB): no picture within the
//! pixel limit needs a bigger file.
inline constexpr uint64_t kMaxFileBytes = uint64_t{1} << 30;

//! Reads a picture file whole. Only a regular file is read (a pipe or device named like a picture
//! would block or never end); the error is Read with the system's text, or TooLarge.
[[nodiscard]] std::expected<std::string, Error> read_image_file(const std::string& path);
//! The same into a buffer of the caller's, whose room is used again: work over many files keeps
//! one buffer per thread (reused_buffer) rather than fresh pages for every file.
[[nodiscard]] std::expected<void, Error> read_image_file(const std::string& path, std::string& into);
//! The calling thread's buffer for picture files, kept between files; one that grew past
//! 32 MiB is given back by release_reused_buffer().
std::string& reused_buffer();
void release_reused_buffer();
//! The text of a picture file that open_regular_file refused: a folder or a pipe is "not a
//! regular file", anything else the system's text.
std::string picture_open_error(int err);

//! The bytes of a file's contents as a span, for the decoders.
inline std::span<const uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace qm::image
