#include "image/file_size.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "image/decode.h"
#include "image/format.h"
#include "platform/fs.h"

namespace qm::image {

namespace {

// Headers lie at the start of a file, except a TIFF directory, which may lie anywhere: the
// first 64 KiB are read, and more only while the header is not complete.
constexpr size_t kFirstRead = 64 << 10;
constexpr size_t kMostRead = 64 << 20;

[[nodiscard]] std::expected<ImageSize, std::string> size_as(const std::string& path, bool by_name) {
  // A pipe named like an image must not hold the reader.
  auto file = open_regular_file(path);
  if (!file) return std::unexpected(picture_open_error(file.error()));
  const int fd = file->get();
  std::string bytes;
  std::expected<ImageSize, std::string> result = std::unexpected(std::string("empty file"));
  for (size_t want = kFirstRead; want <= kMostRead; want *= 4) {
    const size_t had = bytes.size();
    bytes.resize(want);
    size_t got = had;
    while (got < want) {
      const ssize_t n = ::read(fd, bytes.data() + got, want - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    if (bytes.empty()) break;
    const auto content = format_from_content(as_bytes(bytes));
    const auto wanted = by_name || !content ? format_from_extension(path) : content;
    if (!wanted) {
      result = std::unexpected(std::string("The image format could not be determined"));
      break;
    }
    if (content != wanted) {
      result = std::unexpected(std::string("the file's bytes are not of the format its name gives"));
      break;
    }
    result = image_size_from_header(bytes);
    if (result || got < want) break;  // read whole, or the header was complete
  }
  return result;
}

}  // namespace

std::expected<ImageSize, std::string> image_size_of_file(const std::string& path) { return size_as(path, false); }

std::expected<ImageSize, std::string> image_size_of_file_as_named(const std::string& path) {
  return size_as(path, true);
}

}  // namespace qm::image
