#include "hash/sha256_file.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "lib/threads.h"
#include "platform/fs.h"

namespace qm {

namespace {

// Blocks small enough to stay in the core's cache between the read that fills them and the
// hash that takes them.
constexpr size_t kBlock = size_t{256} << 10;
constexpr size_t kSlots = 4;

struct MdFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// One read, retried on EINTR: the bytes read, 0 at the end, -errno on failure.
ssize_t read_block(int fd, unsigned char* buf, size_t len) {
  for (;;) {
    const ssize_t n = read(fd, buf, len);
    if (n >= 0) return n;
    if (errno != EINTR) return -errno;
  }
}

// Reads the file front to back into a ring of blocks on a thread of its own while the caller
// hashes the blocks already read, so the copy out of the page cache overlaps the hash instead
// of adding to its time. The reader never stops before the end or a failed read, and the
// caller takes every block up to that, so neither side can be left waiting.
class ReadAhead {
 public:
  explicit ReadAhead(int fd) : m_fd(fd) {
    for (auto& s : m_slots) s.data = std::make_unique<unsigned char[]>(kBlock);
  }
  ~ReadAhead() {
    if (m_thread.joinable()) m_thread.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  //! Starts the reader; false when no thread could be started (nothing has been read then).
  bool start() {
    auto started = try_start_thread("sha256 read-ahead", [this] { run(); });
    if (!started) return false;
    m_thread = std::move(*started);
    return true;
  }

  //! Hands every block read to use in file order, then answers 0 at the end or -errno when a
  //! read failed.
  template <class Use>
  ssize_t drain(Use&& use) {
    for (;;) {
      Slot* slot = nullptr;
      {
        std::unique_lock lock(m_mu);
        m_cv.wait(lock, [&] { return m_filled > m_taken; });
        slot = &m_slots[m_taken % kSlots];
      }
      if (slot->n <= 0) return slot->n;
      use(slot->data.get(), static_cast<size_t>(slot->n));
      std::lock_guard lock(m_mu);
      ++m_taken;
      m_cv.notify_all();
    }
  }

 private:
  struct Slot {
    std::unique_ptr<unsigned char[]> data;
    ssize_t n = 0;
  };

  void run() {
    for (;;) {
      Slot* slot = nullptr;
      {
        std::unique_lock lock(m_mu);
        m_cv.wait(lock, [&] { return m_filled - m_taken < kSlots; });
        slot = &m_slots[m_filled % kSlots];
      }
      slot->n = read_block(m_fd, slot->data.get(), kBlock);
      std::lock_guard lock(m_mu);
      ++m_filled;
      m_cv.notify_all();
      if (slot->n <= 0) return;
    }
  }

  const int m_fd;
  std::array<Slot, kSlots> m_slots;
  std::mutex m_mu;
  std::condition_variable m_cv;
  size_t m_filled = 0;  //!< blocks the reader has finished, guarded by m_mu
  size_t m_taken = 0;   //!< blocks the hash has finished, guarded by m_mu
  Thread m_thread;
};

// Hashes the rest of the file on this thread alone: 0 at the end, -errno when a read failed.
ssize_t hash_in_place(int fd, EVP_MD_CTX* ctx, uint64_t& size) {
  std::vector<unsigned char> buf(kBlock);
  for (;;) {
    const ssize_t n = read_block(fd, buf.data(), buf.size());
    if (n <= 0) return n;
    EVP_DigestUpdate(ctx, buf.data(), static_cast<size_t>(n));
    size += static_cast<uint64_t>(n);
  }
}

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
  struct stat st{};
  auto file = open_regular_file(path, &st);
  if (!file) {
    const int err = file.error();
    return std::unexpected(HashFailure{true, err == kNotRegularFile ? std::string("不是普通文件") : os_error_text(err)});
  }
  const int fd = file->get();
  (void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return std::unexpected(HashFailure{false, "SHA-256 unavailable"});
  }
  FileDigest out;
  ssize_t end = 0;
  // A file of one block gains nothing from a second thread. The size is only a hint: the file
  // is read to its end whatever it was when it was opened.
  std::optional<ReadAhead> ahead;
  if (static_cast<uint64_t>(st.st_size) > kBlock) ahead.emplace(fd);
  if (ahead && ahead->start()) {
    end = ahead->drain([&](const unsigned char* data, size_t n) {
      EVP_DigestUpdate(ctx.get(), data, n);
      out.size += n;
    });
  } else {
    end = hash_in_place(fd, ctx.get(), out.size);
  }
  if (end < 0) return std::unexpected(HashFailure{false, os_error_text(static_cast<int>(-end))});
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), md, &len);
  out.hex = to_hex(md, len);
  return out;
}

}  // namespace qm
