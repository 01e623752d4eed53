#include "hash/sha256_file.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/fs.h"

namespace qm {

namespace {

constexpr size_t kChunk = size_t{1} << 20;

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

struct MdFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

std::string to_hex(const unsigned char* bytes, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(n * 2, '\0');
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  return out;
}

std::expected<FileDigest, HashFailure> sha256_file(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; regular files ignore it.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(HashFailure{true, os_error_text(errno)});
  FdCloser closer{fd};
  struct stat st{};
  if (fstat(fd, &st) != 0) return std::unexpected(HashFailure{true, os_error_text(errno)});
  if (S_ISDIR(st.st_mode)) return std::unexpected(HashFailure{true, os_error_text(EISDIR)});
  if (!S_ISREG(st.st_mode)) return std::unexpected(HashFailure{true, "不是普通文件"});
  (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  (void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return std::unexpected(HashFailure{false, "SHA-256 unavailable"});
  }
  std::vector<unsigned char> buf(kChunk);
  FileDigest out;
  for (;;) {
    const ssize_t n = read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(HashFailure{false, os_error_text(errno)});
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n));
    out.size += static_cast<uint64_t>(n);
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), md, &len);
  out.hex = to_hex(md, len);
  return out;
}

}  // namespace qm
