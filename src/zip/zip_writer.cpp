#include "zip/zip_writer.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "platform/fs.h"
#include "zip/entry_name.h"

namespace qm::zip {

namespace {

constexpr uint64_t kMax32 = 0xFFFFFFFFull;
// Entries held in memory at once before the oldest must be written.
constexpr uint64_t kMaxPendingBytes = 256ull << 20;
// Written data is handed to the disk in steps of this many bytes, so that the sync at the end
// waits for the last step only.
constexpr uint64_t kWritebackStep = 8ull << 20;
// Buffers kept for the next entries: each at most 16 MiB, 64 MiB in all.
constexpr size_t kMaxSpareBytes = size_t{16} << 20;
constexpr size_t kMaxSpareTotal = size_t{64} << 20;

void put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}
void put64(std::string& s, uint64_t v) {
  put32(s, static_cast<uint32_t>(v));
  put32(s, static_cast<uint32_t>(v >> 32));
}

// Bit 11: the name is UTF-8; only set when it holds bytes beyond ASCII.
uint16_t name_flags(const std::string& name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })
             ? 0x0800
             : 0;
}

// MS-DOS date of 1980-01-01 (day 1, month 1, year 0) and time 00:00:00.
constexpr uint16_t kDosDate = (1 << 5) | 1;
constexpr uint16_t kDosTime = 0;

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Entry buffers kept from one entry (and one package) to the next: fresh pages for every
// picture cost more than the reading and inflating done in them.
class Spares {
 public:
  // A buffer given back earlier (its room kept, its content not), or an empty one.
  std::string take() {
    std::lock_guard lock(m_mutex);
    if (m_list.empty()) return {};
    std::string s = std::move(m_list.back());
    m_list.pop_back();
    m_total -= s.capacity();
    return s;
  }
  void give(std::string s) {
    const size_t room = s.capacity();
    if (room > kMaxSpareBytes) return;
    std::lock_guard lock(m_mutex);
    if (m_total + room > kMaxSpareTotal) return;
    m_total += room;
    m_list.push_back(std::move(s));
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_list;
  size_t m_total = 0;
};

Spares& spares() {
  static Spares s;
  return s;
}

// Makes buf hold the n bytes fill(p, n) writes (it returns how many it wrote), with room to
// spare so that the next entry of about this size fits without new pages.
template <class Fill>
void refill(std::string& buf, size_t n, Fill fill) {
  buf.clear();
  if (buf.capacity() < n) buf.reserve(n + n / 8);
  buf.resize_and_overwrite(n, fill);
}

// The CRC-32 of what a deflate stream holds when it is made of stored blocks alone (as a
// writer makes it of data that does not compress), holds exactly `size` bytes and ends with
// its final block; none for any other stream, which is inflated to be checked. The data of
// stored blocks lies in the stream as it is, so it is checked where it lies.
std::optional<uint32_t> stored_blocks_crc(std::string_view s, uint64_t size) {
  const auto byte = [&](size_t at) { return static_cast<uint32_t>(static_cast<unsigned char>(s[at])); };
  size_t p = 0;
  uint64_t total = 0;
  uint32_t crc = 0;
  for (;;) {
    if (s.size() - p < 5) return std::nullopt;
    const uint32_t head = byte(p);
    if ((head & 0x06) != 0) return std::nullopt;  // a compressed block
    const uint32_t len = byte(p + 1) | (byte(p + 2) << 8), nlen = byte(p + 3) | (byte(p + 4) << 8);
    if ((len ^ nlen) != 0xFFFF) return std::nullopt;
    p += 5;
    if (s.size() - p < len || len > size - total) return std::nullopt;
    crc = libdeflate_crc32(crc, s.data() + p, len);
    p += len;
    total += len;
    if (head & 1) break;
  }
  if (p != s.size() || total != size) return std::nullopt;
  return crc;
}

// Why a stored deflate stream is not what its entry claims, or none: it must inflate to
// exactly `size` bytes whose CRC-32 is `crc`.
std::optional<std::string> check_stream(std::string_view stream, uint64_t size, uint32_t crc) {
  if (stored_blocks_crc(stream, size) == crc) return std::nullopt;
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> d(libdeflate_alloc_decompressor());
  if (!d) std::abort();  // only fails when out of memory
  const std::string no_room = "out of memory for " + std::to_string(size) + " bytes";
  if (size > SIZE_MAX / 2) return no_room;
  std::string out = spares().take();
  libdeflate_result r = LIBDEFLATE_SUCCESS;
  size_t got = 0;
  try {
    refill(out, static_cast<size_t>(size), [&](char* p, size_t n) {
      r = libdeflate_deflate_decompress(d.get(), stream.data(), stream.size(), p, n, &got);
      return got;
    });
  } catch (const std::bad_alloc&) {
    return no_room;
  }
  const uint32_t out_crc = libdeflate_crc32(0, out.data(), got);
  spares().give(std::move(out));
  if (r == LIBDEFLATE_INSUFFICIENT_SPACE) return std::string("holds more than its stated size");
  if (r != LIBDEFLATE_SUCCESS) return std::string("invalid compressed data");
  if (got != size) return std::string("ends before its stated size");
  if (out_crc != crc) return std::string("CRC error");
  return std::nullopt;
}

// Reads a stream as its package stores it into buf; why it could not be read whole, or none.
std::optional<std::string> read_stream(const StoredStream& s, std::string& buf) {
  int err = 0;
  try {
    refill(buf, static_cast<size_t>(s.length), [&](char* p, size_t n) -> size_t {
      size_t done = 0;
      while (done < n) {
        const ssize_t r = ::pread(s.file->get(), p + done, n - done, static_cast<off_t>(s.offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
          err = r < 0 ? errno : -1;
          break;
        }
        done += static_cast<size_t>(r);
      }
      return done;
    });
  } catch (const std::bad_alloc&) {
    return "out of memory for " + std::to_string(s.length) + " bytes";
  }
  if (err > 0) return os_error_text(err);
  if (err < 0) return std::string("the package ends within the entry");
  return std::nullopt;
}

}  // namespace

std::string deflate_bytes(std::string_view data) {
  thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> c(libdeflate_alloc_compressor(6));
  if (!c) std::abort();  // only fails when out of memory
  std::string out;
  out.resize(libdeflate_deflate_compress_bound(c.get(), data.size()));
  const size_t n = libdeflate_deflate_compress(c.get(), data.data(), data.size(), out.data(), out.size());
  out.resize(n);
  return out;
}

Writer::Writer(int fd, unsigned threads) : m_fd(fd) {
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  m_pool = std::make_unique<asio::thread_pool>(threads);
  m_max_pending = threads * 2;
}

Writer::~Writer() {
  // Queued work refers only to its own copies; wait for it before the pool goes.
  m_pool->join();
}

std::expected<void, std::string> Writer::queue(std::string name, uint64_t bytes,
                                               std::function<Deflated(std::string)> make) {
  if (!m_failed.empty()) return std::unexpected(m_failed);
  if (!is_safe_entry_name(name)) return std::unexpected("unsafe entry name \"" + printable_entry_name(name) + "\"");
  if (!m_names.insert(name).second) return std::unexpected("duplicate entry name " + name);
  if (auto r = drain(m_max_pending - 1); !r) return r;
  while (!m_pending.empty() && m_pending_bytes + bytes > kMaxPendingBytes)
    if (auto r = drain(m_pending.size() - 1); !r) return r;
  auto task = std::make_shared<std::packaged_task<Deflated()>>(
      [name = std::move(name), make = std::move(make)]() mutable { return make(std::move(name)); });
  m_pending.emplace_back(bytes, task->get_future());
  m_pending_bytes += bytes;
  asio::post(*m_pool, [task] { (*task)(); });
  return {};
}

std::expected<void, std::string> Writer::add(std::string name, std::string data) {
  const uint64_t bytes = data.size();
  return queue(std::move(name), bytes, [data = std::move(data)](std::string name) {
    Deflated d;
    d.size = data.size();
    d.crc = libdeflate_crc32(0, data.data(), data.size());
    d.body = deflate_bytes(data);
    d.name = std::move(name);
    return d;
  });
}

std::expected<void, std::string> Writer::add_raw(std::string name, RawEntry raw) {
  // The check inflates the whole entry, so it counts at its inflated size.
  const uint64_t bytes = std::max<uint64_t>(raw.size, raw.stream.size());
  return queue(std::move(name), bytes, [raw = std::move(raw)](std::string name) mutable {
    Deflated d;
    if (auto bad = check_stream(raw.stream, raw.size, raw.crc)) d.error = "entry " + name + ": " + *bad;
    d.size = raw.size;
    d.crc = raw.crc;
    d.body = std::move(raw.stream);
    d.name = std::move(name);
    return d;
  });
}

std::expected<void, std::string> Writer::add_stored(std::string name, StoredStream s) {
  // The check may inflate the whole entry, so it counts at its inflated size.
  const uint64_t bytes = std::max<uint64_t>(s.size, s.length);
  return queue(std::move(name), bytes, [s = std::move(s)](std::string name) {
    Deflated d;
    d.size = s.size;
    d.crc = s.crc;
    d.body = spares().take();
    if (auto bad = read_stream(s, d.body)) d.error = "entry " + name + ": " + *bad;
    else if (auto bad = check_stream(d.body, s.size, s.crc)) d.error = "entry " + name + ": " + *bad;
    d.name = std::move(name);
    return d;
  });
}

std::expected<void, std::string> Writer::copy(const Reader& src, uint64_t i, std::string name, uint64_t cap) {
  auto stored = src.stored_stream(i, cap);
  if (!stored) return std::unexpected(stored.error());
  if (*stored) return add_stored(std::move(name), std::move(**stored));
  auto raw = src.read_raw(i, cap);
  if (!raw) return std::unexpected(raw.error());
  if (*raw) return add_raw(std::move(name), std::move(**raw));
  auto data = src.read(i, cap);
  if (!data) return std::unexpected(data.error());
  return add(std::move(name), std::move(*data));
}

std::expected<void, std::string> Writer::drain(size_t keep_entries) {
  while (m_pending.size() > keep_entries) {
    auto [bytes, fut] = std::move(m_pending.front());
    m_pending.pop_front();
    m_pending_bytes -= bytes;
    Deflated d = fut.get();
    if (!m_failed.empty()) continue;
    if (!d.error.empty()) {
      m_failed = std::move(d.error);
      continue;
    }
    if (auto r = write_one(std::move(d)); !r) m_failed = r.error();
  }
  if (!m_failed.empty()) return std::unexpected(m_failed);
  return {};
}

std::expected<void, std::string> Writer::write_one(Deflated d) {
  const bool big = d.size >= kMax32 || d.body.size() >= kMax32;
  std::string h;
  put32(h, 0x04034b50);
  put16(h, big ? 45 : 20);
  put16(h, name_flags(d.name));
  put16(h, 8);
  put16(h, kDosTime);
  put16(h, kDosDate);
  put32(h, d.crc);
  put32(h, big ? static_cast<uint32_t>(kMax32) : static_cast<uint32_t>(d.body.size()));
  put32(h, big ? static_cast<uint32_t>(kMax32) : static_cast<uint32_t>(d.size));
  put16(h, static_cast<uint32_t>(d.name.size()));
  if (big) {
    put16(h, 20);
    h += d.name;
    put16(h, 0x0001);
    put16(h, 16);
    put64(h, d.size);
    put64(h, d.body.size());
  } else {
    put16(h, 0);
    h += d.name;
  }
  if (!write_all_fd(m_fd, h) || !write_all_fd(m_fd, d.body)) return std::unexpected(os_error_text(errno));
  m_central.push_back({std::move(d.name), d.crc, d.body.size(), d.size, m_offset});
  m_offset += h.size() + d.body.size();
  spares().give(std::move(d.body));
  if (m_offset - m_handed >= kWritebackStep) {
    // Only starts the writing: a failure to write shows in the sync that ends the file.
    (void)::sync_file_range(m_fd, static_cast<off_t>(m_handed), static_cast<off_t>(m_offset - m_handed),
                            SYNC_FILE_RANGE_WRITE);
    m_handed = m_offset;
  }
  return {};
}

std::expected<void, std::string> Writer::finish() {
  if (auto r = drain(0); !r) return r;
  std::string cd;
  for (const Record& r : m_central) {
    const bool z_size = r.size >= kMax32 || r.csize >= kMax32;
    const bool z_off = r.offset >= kMax32;
    std::string extra;
    if (z_size) {
      put64(extra, r.size);
      put64(extra, r.csize);
    }
    if (z_off) put64(extra, r.offset);
    put32(cd, 0x02014b50);
    put16(cd, (3 << 8) | 45);  // made on Unix, spec 4.5
    put16(cd, extra.empty() ? 20 : 45);
    put16(cd, name_flags(r.name));
    put16(cd, 8);
    put16(cd, kDosTime);
    put16(cd, kDosDate);
    put32(cd, r.crc);
    put32(cd, z_size ? static_cast<uint32_t>(kMax32) : static_cast<uint32_t>(r.csize));
    put32(cd, z_size ? static_cast<uint32_t>(kMax32) : static_cast<uint32_t>(r.size));
    put16(cd, static_cast<uint32_t>(r.name.size()));
    put16(cd, extra.empty() ? 0 : static_cast<uint32_t>(extra.size() + 4));
    put16(cd, 0);  // comment
    put16(cd, 0);  // disk
    put16(cd, 0);  // internal attributes
    put32(cd, 0100644u << 16);  // regular file, rw-r--r--
    put32(cd, z_off ? static_cast<uint32_t>(kMax32) : static_cast<uint32_t>(r.offset));
    cd += r.name;
    if (!extra.empty()) {
      put16(cd, 0x0001);
      put16(cd, static_cast<uint32_t>(extra.size()));
      cd += extra;
    }
  }
  const uint64_t cd_offset = m_offset;
  const uint64_t n = m_central.size();
  std::string end;
  if (n >= 0xFFFF || cd_offset >= kMax32 || cd.size() >= kMax32) {
    const uint64_t z64_at = cd_offset + cd.size();
    put32(end, 0x06064b50);
    put64(end, 44);
    put16(end, (3 << 8) | 45);
    put16(end, 45);
    put32(end, 0);
    put32(end, 0);
    put64(end, n);
    put64(end, n);
    put64(end, cd.size());
    put64(end, cd_offset);
    put32(end, 0x07064b50);
    put32(end, 0);
    put64(end, z64_at);
    put32(end, 1);
  }
  put32(end, 0x06054b50);
  put16(end, 0);
  put16(end, 0);
  put16(end, static_cast<uint32_t>(std::min<uint64_t>(n, 0xFFFF)));
  put16(end, static_cast<uint32_t>(std::min<uint64_t>(n, 0xFFFF)));
  put32(end, static_cast<uint32_t>(std::min<uint64_t>(cd.size(), kMax32)));
  put32(end, static_cast<uint32_t>(std::min<uint64_t>(cd_offset, kMax32)));
  put16(end, 0);
  if (!write_all_fd(m_fd, cd) || !write_all_fd(m_fd, end)) return std::unexpected(os_error_text(errno));
  m_offset += cd.size() + end.size();
  return {};
}

}  // namespace qm::zip
