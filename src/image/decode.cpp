/*
 * Routes encoded bytes to the decoder for their format and gathers the result, and reads picture
 * files into memory. The decoders push pixels into a RowSink; decode() supplies a Collector as
 * that sink and takes the finished picture from it afterwards. File reading is separate from
 * decoding: a caller fills a string, its own or the thread's reused one, and passes the bytes on.
 */
#include "image/decode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "image/codecs.h"
#include "image/format.h"
#include "platform/fs.h"

namespace qm::image {

void RowSink::whole(Image&& img) {
  // The picture stays alive in the caller during the loop, so each row pointer is valid only for
  // the length of its row() call.
  for (uint32_t y = 0; y < img.height(); ++y) row(img.row(y));
}

namespace detail {

std::expected<void, Error> start(RowSink& sink, const Info& info, const DecodeLimits& limits) {
  // Refusing empty pictures here means a sink's begin() is not reached with a zero width or
  // height, which sinks that divide by the size depend on.
  if (info.width == 0 || info.height == 0) return fail(Error::Kind::Corrupt, "the picture has no pixels");
  if (info.byte_size() > limits.max_pixel_bytes) return too_large(info, limits.max_pixel_bytes);
  return sink.begin(info);
}

}  // namespace detail

namespace {

// Keeps the picture in one buffer, taking over the decoder's own buffer when it offers one.
class Collector final : public RowSink {
 public:
  explicit Collector(uint64_t max_bytes) : m_max(max_bytes) {}
  std::expected<void, Error> begin(const Info& info) override {
    m_info = info;
    return {};
  }
  void row(const uint8_t* samples) override {
    if (!m_img.data()) {
      // The first row: the buffer is made only now, so that a decoder that hands over its own
      // whole picture never makes two.
      auto img = Image::allocate(m_info, m_max);
      if (!img) {
        // row() has no way to report failure, so the error is kept until take() returns it.
        m_error = img.error();
        return;
      }
      m_img = std::move(*img);
    }
    // Rows beyond the picture's height are dropped rather than written past the end of the buffer.
    if (m_next < m_img.height()) std::memcpy(m_img.row(m_next++), samples, m_img.info().row_bytes());
  }
  void whole(Image&& img) override { m_img = std::move(img); }

  [[nodiscard]] std::expected<Image, Error> take() {
    // The stored error comes first, since the decoder may have finished successfully although the
    // buffer could not be made.
    if (m_error) return std::unexpected(*m_error);
    return std::move(m_img);
  }

 private:
  uint64_t m_max;
  Info m_info;
  Image m_img;
  uint32_t m_next = 0;
  std::optional<Error> m_error;
};

}  // namespace

std::expected<Info, Error> decode_rows(std::span<const uint8_t> bytes, Format format, RowSink& sink,
                                       const DecodeLimits& limits) {
  switch (format) {
    case Format::Png: return detail::decode_png(bytes, sink, limits);
    case Format::Jpeg: return detail::decode_jpeg(bytes, sink, limits);
    case Format::Webp: return detail::decode_webp(bytes, sink, limits);
    case Format::Gif: return detail::decode_gif(bytes, sink, limits);
    case Format::Bmp: return detail::decode_bmp(bytes, sink, limits);
    case Format::Tiff: return detail::decode_tiff(bytes, sink, limits);
  }
  // Reached only by a value outside the cases above, since each of them returns.
  return fail(Error::Kind::Unsupported, "unknown picture format");
}

std::expected<Image, Error> decode(std::span<const uint8_t> bytes, Format format, const DecodeLimits& limits) {
  Collector sink(limits.max_pixel_bytes);
  auto info = decode_rows(bytes, format, sink, limits);
  if (!info) return std::unexpected(info.error());
  // A successful decode can still end in an error here, when the Collector failed to allocate its
  // buffer.
  return sink.take();
}

std::expected<Image, Error> decode_by_content(std::span<const uint8_t> bytes, const DecodeLimits& limits) {
  const auto format = format_from_content(bytes);
  if (!format) return fail(Error::Kind::Unsupported, "The image format could not be determined");
  return decode(bytes, *format, limits);
}

// Both codes give the same text, so a folder and another non-regular file read alike to the user.
std::string picture_open_error(int err) {
  return err == EISDIR || err == kNotRegularFile ? std::string("not a regular file") : os_error_text(err);
}

std::expected<void, Error> read_image_file(const std::string& path, std::string& into) {
  struct stat st {};
  auto file = open_regular_file(path, &st);
  if (!file) return fail(Error::Kind::Read, picture_open_error(file.error()));
  const int fd = file->get();
  const auto size = static_cast<uint64_t>(st.st_size);
  // Checked before the string grows, so an oversized file costs no memory. On this return and on a
  // failed open, the string still holds its earlier contents, so callers must look at the result
  // before the bytes.
  if (size > kMaxFileBytes) {
    return fail(Error::Kind::TooLarge, "the file holds " + std::to_string(size) + " bytes, above the limit of " +
                                           std::to_string(kMaxFileBytes));
  }
  int err = 0;
  // Filled by the reads alone, without clearing the room first.
  into.resize_and_overwrite(static_cast<size_t>(size), [&](char* p, size_t n) -> size_t {
    size_t got = 0;
    while (got < n) {
      // read() may deliver less than asked, so the loop goes on from the bytes already received; a
      // call interrupted by a signal is simply repeated.
      const ssize_t r = read(fd, p + got, n - got);
      if (r < 0) {
        if (errno == EINTR) continue;
        // errno is saved at once because later calls may change it. Returning 0 leaves the string
        // empty after a failed read.
        err = errno;
        return 0;
      }
      if (r == 0) break;  // the file shrank since fstat: decode what is there
      got += static_cast<size_t>(r);
    }
    // The count returned becomes the string's length, so a file that shrank leaves no unwritten
    // bytes at the end.
    return got;
  });
  if (err != 0) return fail(Error::Kind::Read, os_error_text(err));
  return {};
}

std::expected<std::string, Error> read_image_file(const std::string& path) {
  std::string out;
  if (auto r = read_image_file(path, out); !r) return std::unexpected(r.error());
  return out;
}

namespace {
constexpr size_t kKeptBufferBytes = size_t{32} << 20;
thread_local std::string t_picture_buffer;
}  // namespace

// Each thread has its own buffer, and reading the next file into it replaces the bytes that
// earlier spans point to.
std::string& reused_buffer() { return t_picture_buffer; }

void release_reused_buffer() {
  // Swapping with an empty temporary frees the memory, where clear() would keep the capacity. The
  // contents go with it, so decoding must be over by then; a smaller buffer keeps both its room
  // and its contents.
  if (t_picture_buffer.capacity() > kKeptBufferBytes) std::string().swap(t_picture_buffer);
}

}  // namespace qm::image
