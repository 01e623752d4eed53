#include "hash/sha256_file.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include "lib/threads.h"
#include "platform/fs.h"

namespace qm {

namespace {

// Reads of the size where the copy out of the page cache costs least per byte, into a ring
// small enough to stay in the cache between the read that fills a block and the hash that
// takes it. Once woken, the reader fills half the ring in one go.
constexpr size_t kBlock = size_t{256} << 10;
constexpr size_t kSlots = 8;
constexpr size_t kRefill = kSlots / 2;  //!< free slots that wake a waiting reader
// The ring is one huge page where the system gives them: a single fault where 4 KiB pages
// take one each, which under virtualisation costs more than the read of the page, and every
// hash starts with a new ring.
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kRingBytes = kBlock * kSlots;
static_assert(kRingBytes % kHugePage == 0);

struct RingFree {
  void operator()(unsigned char* p) const { std::free(p); }
};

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
// of adding to its time. Each side wakes the other only when that one waits for it: the hash
// when a block lands, the reader when half the ring is free again. The reader never stops
// before the end or a failed read, and the caller takes every block up to that, so neither
// side can be left waiting.
class ReadAhead {
 public:
  explicit ReadAhead(int fd)
      : m_fd(fd), m_ring(static_cast<unsigned char*>(std::aligned_alloc(kHugePage, kRingBytes))) {
    if (!m_ring) return;
    (void)madvise(m_ring.get(), kRingBytes, MADV_HUGEPAGE);
    for (size_t i = 0; i < kSlots; ++i) m_slots[i].data = m_ring.get() + i * kBlock;
  }
  ~ReadAhead() {
    if (m_thread.joinable()) m_thread.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  //! Starts the reader; false when there is no ring or no thread could be started (nothing
  //! has been read then).
  bool start() {
    if (!m_ring) return false;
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
        if (m_filled == m_taken) {
          m_hash_waits = true;
          m_ready.wait(lock, [&] { return m_filled > m_taken; });
          m_hash_waits = false;
        }
        slot = &m_slots[m_taken % kSlots];
      }
      if (slot->n <= 0) return slot->n;
      use(slot->data, static_cast<size_t>(slot->n));
      std::lock_guard lock(m_mu);
      ++m_taken;
      if (m_reader_waits && free_slots() >= kRefill) m_room.notify_one();
    }
  }

 private:
  struct Slot {
    unsigned char* data = nullptr;  //!< kBlock bytes of the ring
    ssize_t n = 0;
  };

  size_t free_slots() const { return kSlots - (m_filled - m_taken); }

  void run() {
    for (;;) {
      Slot* slot = nullptr;
      {
        std::unique_lock lock(m_mu);
        if (free_slots() == 0) {
          m_reader_waits = true;
          m_room.wait(lock, [&] { return free_slots() >= kRefill; });
          m_reader_waits = false;
        }
        slot = &m_slots[m_filled % kSlots];
      }
      slot->n = read_block(m_fd, slot->data, kBlock);
      std::lock_guard lock(m_mu);
      ++m_filled;
      if (m_hash_waits) m_ready.notify_one();
      if (slot->n <= 0) return;
    }
  }

  const int m_fd;
  std::unique_ptr<unsigned char[], RingFree> m_ring;  //!< null when it could not be had
  std::array<Slot, kSlots> m_slots;
  std::mutex m_mu;
  std::condition_variable m_ready;  //!< a block has landed, for a waiting hash
  std::condition_variable m_room;   //!< half the ring is free, for a waiting reader
  size_t m_filled = 0;              //!< blocks the reader has finished, guarded by m_mu
  size_t m_taken = 0;               //!< blocks the hash has finished, guarded by m_mu
  bool m_hash_waits = false;        //!< guarded by m_mu
  bool m_reader_waits = false;      //!< guarded by m_mu
  Thread m_thread;
};

// Hashes the rest of the file on this thread alone: 0 at the end, -errno when a read failed.
// The buffer first holds the whole file and a byte more where that is less than a block, so a
// small file touches no more fresh pages than it needs; a file that has grown past that is
// read on in whole blocks.
ssize_t hash_in_place(int fd, EVP_MD_CTX* ctx, uint64_t size_hint, uint64_t& size) {
  size_t len = static_cast<size_t>(std::min<uint64_t>(kBlock, size_hint + 1));
  auto buf = std::make_unique_for_overwrite<unsigned char[]>(len);
  for (;;) {
    const ssize_t n = read_block(fd, buf.get(), len);
    if (n <= 0) return n;
    EVP_DigestUpdate(ctx, buf.get(), static_cast<size_t>(n));
    size += static_cast<uint64_t>(n);
    if (static_cast<size_t>(n) == len && len < kBlock) {
      len = kBlock;
      buf = std::make_unique_for_overwrite<unsigned char[]>(len);
    }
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
    end = hash_in_place(fd, ctx.get(), static_cast<uint64_t>(st.st_size), out.size);
  }
  if (end < 0) return std::unexpected(HashFailure{false, os_error_text(static_cast<int>(-end))});
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), md, &len);
  out.hex = to_hex(md, len);
  return out;
}

}  // namespace qm
