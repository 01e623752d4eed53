#include "image/file_size.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>

#include "platform/fs.h"

namespace qm {

namespace {

enum class Kind { Png, Jpeg, Gif, Bmp, Webp, Tiff };

std::optional<Kind> kind_of_bytes(std::string_view b) {
  if (b.starts_with("\x89PNG\r\n\x1A\n")) return Kind::Png;
  if (b.starts_with("\xFF\xD8\xFF")) return Kind::Jpeg;
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return Kind::Gif;
  if (b.starts_with("BM")) return Kind::Bmp;
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return Kind::Webp;
  if (b.starts_with(std::string_view("II*\0", 4)) || b.starts_with(std::string_view("MM\0*", 4)) ||
      b.starts_with(std::string_view("II+\0", 4)) || b.starts_with(std::string_view("MM\0+", 4))) {
    return Kind::Tiff;
  }
  return std::nullopt;
}

std::optional<Kind> kind_of_name(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (ext == "png") return Kind::Png;
  if (ext == "jpg" || ext == "jpeg") return Kind::Jpeg;
  if (ext == "gif") return Kind::Gif;
  if (ext == "bmp") return Kind::Bmp;
  if (ext == "webp") return Kind::Webp;
  if (ext == "tif" || ext == "tiff") return Kind::Tiff;
  return std::nullopt;
}

// Headers lie at the start of a file, except a TIFF directory, which may lie anywhere: the
// first 64 KiB are read, and more only while the header is not complete.
constexpr size_t kFirstRead = 64 << 10;
constexpr size_t kMostRead = 64 << 20;

std::expected<ImageSize, std::string> size_as(const std::string& path, bool by_name) {
  // Non-blocking: a pipe named like an image must not hold the reader.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(std::string("not a regular file"));
  }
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
    const auto content = kind_of_bytes(bytes);
    const auto wanted = by_name || !content ? kind_of_name(path) : content;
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
  ::close(fd);
  return result;
}

}  // namespace

std::expected<ImageSize, std::string> image_size_of_file(const std::string& path) { return size_as(path, false); }

std::expected<ImageSize, std::string> image_size_of_file_as_named(const std::string& path) {
  return size_as(path, true);
}

}  // namespace qm
