#include "zip/zip_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <cerrno>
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

// Why a stored deflate stream is not what its entry claims, or none: it must inflate to
// exactly `size` bytes whose CRC-32 is `crc`.
std::optional<std::string> check_stream(const std::string& stream, uint64_t size, uint32_t crc) {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> d(libdeflate_alloc_decompressor());
  if (!d) std::abort();  // only fails when out of memory
  // One buffer per writer thread, kept for the next entry: fresh pages for every picture cost
  // more than the inflating.
  thread_local std::unique_ptr<char[]> out;
  thread_local uint64_t capacity = 0;
  if (capacity < size || !out) {
    out.reset(new (std::nothrow) char[std::max<uint64_t>(size, 1)]);
    capacity = out ? size : 0;
    if (!out) return "out of memory for " + std::to_string(size) + " bytes";
  }
  size_t got = 0;
  const auto r = libdeflate_deflate_decompress(d.get(), stream.data(), stream.size(), out.get(),
                                               static_cast<size_t>(size), &got);
  if (r == LIBDEFLATE_INSUFFICIENT_SPACE) return std::string("holds more than its stated size");
  if (r != LIBDEFLATE_SUCCESS) return std::string("invalid compressed data");
  if (got != size) return std::string("ends before its stated size");
  if (libdeflate_crc32(0, out.get(), got) != crc) return std::string("CRC error");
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

std::expected<void, std::string> Writer::copy(const Reader& src, uint64_t i, std::string name, uint64_t cap) {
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
