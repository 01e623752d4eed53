#pragma once
// Decoded pictures: their size and sample layout, the pixel buffer, and what goes wrong.
// Every decoder of src/image hands out these types; nothing here knows a file format.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <memory>
#include <string>

namespace qm::image {

//! The most pixel memory one picture may need once decoded (512 MiB). Decoders check it from
//! the header, before any pixel buffer is allocated.
inline constexpr uint64_t kMaxPixelBytes = uint64_t{512} << 20;

//! The formats the decoders read.
enum class Format { Png, Jpeg, Webp, Gif, Bmp, Tiff };

//! Lower-case name of a format, for messages ("png", "jpeg", ...).
const char* format_name(Format f);

//! How the samples of one pixel lie: 1 channel grey, 2 grey and alpha, 3 RGB, 4 RGBA, each
//! sample 1 byte or 2 bytes (16-bit samples in the machine's byte order).
struct Layout {
  uint8_t channels = 3;
  uint8_t bytes_per_sample = 1;

  bool has_alpha() const { return channels == 2 || channels == 4; }
  bool is_colour() const { return channels >= 3; }
  uint32_t pixel_bytes() const { return uint32_t{channels} * bytes_per_sample; }
  bool operator==(const Layout&) const = default;
};

//! The size and layout of a decoded picture.
struct Info {
  uint32_t width = 0;
  uint32_t height = 0;
  Layout layout;

  //! Bytes of one row, without padding.
  uint64_t row_bytes() const { return uint64_t{width} * layout.pixel_bytes(); }
  //! Bytes of the whole pixel buffer; UINT64_MAX when that does not fit 64 bits (a header may
  //! declare 2^32 - 1 by 2^32 - 1 pixels).
  uint64_t byte_size() const {
    const unsigned __int128 n = static_cast<unsigned __int128>(row_bytes()) * height;
    return n > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(n);
  }
  bool operator==(const Info&) const = default;
};

//! A decoding failure: what kind it is and a readable message (English, from the decoder).
struct Error {
  enum class Kind {
    Read,         //!< the file could not be read
    Unsupported,  //!< no decoder for this format or this variant of it
    Corrupt,      //!< the data is damaged or truncated
    TooLarge,     //!< the picture needs more memory than the limit allows
  };
  Kind kind = Kind::Corrupt;
  std::string message;
};

//! Builds the error value of a failure.
inline std::unexpected<Error> fail(Error::Kind kind, std::string message) {
  return std::unexpected(Error{kind, std::move(message)});
}

//! A picture in memory: rows top to bottom, each row_bytes() long, no padding.
class Image {
 public:
  Image() = default;

  //! A buffer for a picture of this size and layout, its contents undefined. Refused (TooLarge)
  //! when it needs more than max_bytes or the memory cannot be had.
  [[nodiscard]] static std::expected<Image, Error> allocate(const Info& info, uint64_t max_bytes = kMaxPixelBytes);
  //! Takes over a buffer from malloc() that holds a picture of this size and layout.
  static Image adopt(const Info& info, uint8_t* malloced);

  const Info& info() const { return m_info; }
  uint32_t width() const { return m_info.width; }
  uint32_t height() const { return m_info.height; }
  const Layout& layout() const { return m_info.layout; }
  uint8_t* data() { return m_pixels.get(); }
  const uint8_t* data() const { return m_pixels.get(); }
  uint8_t* row(uint32_t y) { return m_pixels.get() + y * m_info.row_bytes(); }
  const uint8_t* row(uint32_t y) const { return m_pixels.get() + y * m_info.row_bytes(); }
  //! Drops the alpha channel of a 4-channel 8-bit picture in place (RGBA to RGB).
  void drop_alpha_rgba8();

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  Info m_info;
  std::unique_ptr<uint8_t, Free> m_pixels;
};

//! The failure of a picture whose pixels need more than max_bytes, naming both figures.
std::unexpected<Error> too_large(const Info& info, uint64_t max_bytes);

}  // namespace qm::image
