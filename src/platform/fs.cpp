#include "platform/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dirs.h"
#include "platform/random.h"

namespace qm {

std::string os_error_text(int err) {
  char buf[256];
  // GNU strerror_r returns the message pointer, which may not be buf.
  const char* msg = strerror_r(err, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(err) + ")";
}

std::expected<void, int> create_dir_all(const std::string& path) {
  if (path.empty()) return {};
  if (mkdir(path.c_str(), 0755) == 0) return {};
  int err = errno;
  if (err == ENOENT) {
    // Make the missing ancestors, then this folder.
    std::string parent = path;
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    const auto slash = parent.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
      if (auto r = create_dir_all(parent.substr(0, slash)); !r) return r;
    }
    if (mkdir(path.c_str(), 0755) == 0) return {};
    err = errno;
  }
  struct stat st{};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};  // made meanwhile, or already there
  return std::unexpected(err);
}

namespace {

bool write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::expected<void, int> write_file_atomic(const std::string& path, std::string_view bytes) {
  const auto slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string tmp = (slash == std::string::npos ? std::string() : dir) + "." + base + "." +
                          random_hex(6) + ".tmp";
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return std::unexpected(errno);
  int err = 0;
  if (!write_all(fd, bytes)) err = errno;
  if (err == 0 && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    unlink(tmp.c_str());
    return std::unexpected(err);
  }
  return {};
}

std::expected<std::string, int> read_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      close(fd);
      return std::unexpected(err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

bool append_to_log(const std::string& path, std::string_view text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = write_all(fd, text);
  close(fd);
  return ok;
}

void append_temp_log(std::string_view file_name, std::string_view line) {
  const auto dir = private_temp_dir();
  if (!dir) return;
  std::string text(line);
  text += '\n';
  (void)append_to_log(path_join(*dir, std::string(file_name)), text);
}

uint64_t file_time_ms(int64_t secs, int64_t nanos) {
  if (secs < 0) return 0;
  return static_cast<uint64_t>(secs) * 1000 + static_cast<uint64_t>(nanos) / 1'000'000;
}

uint64_t file_birth_ms(const std::string& path) {
  struct statx sx{};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) != 0) return 0;
  if (!(sx.stx_mask & STATX_BTIME)) return 0;
  return file_time_ms(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
}

}  // namespace qm
