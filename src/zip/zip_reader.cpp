#include "zip/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs.h"
#include "zip/entry_name.h"

namespace qm::zip {

namespace {

uint64_t le(const unsigned char* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Reads a file through a window of 1 MiB, so that a directory of many entries costs few calls.
class Window {
 public:
  Window(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
  // n bytes at off, or null when the file is shorter or cannot be read.
  const unsigned char* at(uint64_t off, size_t n) {
    if (off > m_size || n > m_size - off) return nullptr;
    if (off < m_begin || off + n > m_begin + m_buf.size()) {
      m_buf.resize(std::max<size_t>(n, std::min<uint64_t>(size_t{1} << 20, m_size - off)));
      size_t got = 0;
      while (got < m_buf.size()) {
        const ssize_t r = ::pread(m_fd, m_buf.data() + got, m_buf.size() - got, static_cast<off_t>(off + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
      }
      m_buf.resize(got);
      m_begin = off;
      if (got < n) return nullptr;
    }
    return m_buf.data() + (off - m_begin);
  }

 private:
  int m_fd;
  uint64_t m_size;
  uint64_t m_begin = 0;
  std::basic_string<unsigned char> m_buf;
};

// Where a central directory lies and how many records it holds.
struct Directory {
  uint64_t offset = 0, size = 0, entries = 0;
};

// The directory an end record at `at` describes (through the ZIP64 records when it defers to
// them); none when its figures do not fit the file.
std::optional<Directory> directory_of(Window& w, uint64_t at) {
  const unsigned char* e = w.at(at, 22);
  if (!e) return std::nullopt;
  Directory d{le(e + 16, 4), le(e + 12, 4), le(e + 10, 2)};
  uint64_t end = at;
  if (d.entries == 0xFFFF || d.size == 0xFFFFFFFF || d.offset == 0xFFFFFFFF) {
    const unsigned char* loc = at >= 20 ? w.at(at - 20, 20) : nullptr;
    if (!loc || le(loc, 4) != 0x07064b50) return std::nullopt;
    const uint64_t z = le(loc + 8, 8);
    const unsigned char* z64 = w.at(z, 56);
    if (!z64 || le(z64, 4) != 0x06064b50) return std::nullopt;
    d = Directory{le(z64 + 48, 8), le(z64 + 40, 8), le(z64 + 32, 8)};
    end = z;
  }
  if (d.offset > end || d.size > end - d.offset) return std::nullopt;
  return d;
}

// A directory's records walked: the first unsafe name among them, and each record's figures.
struct Walk {
  std::optional<std::string> unsafe;
  std::vector<CentralRecord> records;
};

// The records of a directory; the error when they do not walk as the directory says.
std::expected<Walk, std::string> walk_directory(Window& w, const Directory& d) {
  Walk out;
  uint64_t p = d.offset;
  const uint64_t end = d.offset + d.size;
  for (uint64_t k = 0; k < d.entries; ++k) {
    const unsigned char* h = p <= end && end - p >= 46 ? w.at(p, 46) : nullptr;
    if (!h || le(h, 4) != 0x02014b50) return std::unexpected(std::string("central directory record missing"));
    CentralRecord r;
    r.flags = static_cast<uint16_t>(le(h + 8, 2));
    r.method = static_cast<uint16_t>(le(h + 10, 2));
    r.crc = static_cast<uint32_t>(le(h + 16, 4));
    r.length = le(h + 20, 4);
    r.size = le(h + 24, 4);
    r.local = le(h + 42, 4);
    r.wide = r.length == 0xFFFFFFFF || r.size == 0xFFFFFFFF || r.local == 0xFFFFFFFF;
    const uint64_t name_len = le(h + 28, 2), rest = le(h + 30, 2) + le(h + 32, 2);
    if (end - p - 46 < name_len + rest) return std::unexpected(std::string("central directory record too long"));
    const unsigned char* name = w.at(p + 46, name_len);
    if (!name) return std::unexpected(std::string("central directory unreadable"));
    const std::string_view n(reinterpret_cast<const char*>(name), name_len);
    if (!is_safe_entry_name(n)) {
      out.unsafe = std::string(n);
      return out;
    }
    out.records.push_back(r);
    p += 46 + name_len + rest;
  }
  return out;
}

// The directory as the file stores it: the reader turns a NUL in a name into a blank, so its
// own names cannot show one. The end record is searched from the end of the file, as the
// reader does, and the directory taken whose record count is the reader's.
std::expected<std::pair<Directory, Walk>, std::string> stored_directory(int fd, uint64_t size, uint64_t count) {
  Window w(fd, size);
  const uint64_t tail = std::min<uint64_t>(size, 0xFFFF + 22);
  const unsigned char* t = tail >= 22 ? w.at(size - tail, tail) : nullptr;
  if (!t) return std::unexpected(std::string("no end of central directory"));
  const std::basic_string<unsigned char> copy(t, tail);
  std::string last_error = "no end of central directory";
  for (uint64_t i = tail - 22 + 1; i-- > 0;) {
    if (copy[i] != 'P' || copy[i + 1] != 'K' || copy[i + 2] != 5 || copy[i + 3] != 6) continue;
    auto d = directory_of(w, size - tail + i);
    if (!d || d->entries != count) continue;
    auto walked = walk_directory(w, *d);
    if (walked) return std::pair{*d, std::move(*walked)};
    last_error = walked.error();
  }
  return std::unexpected(last_error);
}

}  // namespace

std::string error_text(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

std::string missing_entry_text() { return error_text(ZIP_ER_NOENT); }

std::expected<Reader, OpenError> Reader::open(const std::string& path) {
  struct stat st{};
  auto file = open_regular_file(path, &st);
  if (!file) return std::unexpected(OpenError{file.error(), os_error_text(file.error())});
  // The archive takes the descriptor over (it reads through a copy and closes this one); the
  // stored directory and the streams copied as stored are read through a copy of our own.
  UniqueFd names_fd(::fcntl(file->get(), F_DUPFD_CLOEXEC, 0));
  if (names_fd.get() < 0) return std::unexpected(OpenError{errno, os_error_text(errno)});
  int code = 0;
  zip_t* z = zip_fdopen(file->get(), ZIP_RDONLY, &code);
  if (!z) return std::unexpected(OpenError{0, error_text(code)});
  (void)file->release();
  const int fd = names_fd.get();
  const zip_int64_t n = zip_get_num_entries(z, 0);
  Reader r;
  r.m_zip = z;
  r.m_count = n < 0 ? 0 : static_cast<uint64_t>(n);
  auto dir = stored_directory(fd, static_cast<uint64_t>(st.st_size), r.m_count);
  if (!dir) return std::unexpected(OpenError{0, dir.error()});
  if (const auto& unsafe = dir->second.unsafe)
    return std::unexpected(OpenError{0, "unsafe entry name \"" + printable_entry_name(*unsafe) + "\"", true});
  r.m_records = std::move(dir->second.records);
  r.m_data_end = dir->first.offset;
  r.m_file = std::make_shared<const UniqueFd>(std::move(names_fd));
  r.m_dev = st.st_dev;
  r.m_ino = st.st_ino;
  return r;
}

Reader::Reader(Reader&& o) noexcept
    : m_zip(std::exchange(o.m_zip, nullptr)), m_file(std::move(o.m_file)), m_records(std::move(o.m_records)),
      m_data_end(o.m_data_end), m_count(o.m_count), m_dev(o.m_dev), m_ino(o.m_ino) {}

Reader& Reader::operator=(Reader&& o) noexcept {
  if (this != &o) {
    if (m_zip) zip_discard(m_zip);
    m_zip = std::exchange(o.m_zip, nullptr);
    m_file = std::move(o.m_file);
    m_records = std::move(o.m_records);
    m_data_end = o.m_data_end;
    m_count = o.m_count;
    m_dev = o.m_dev;
    m_ino = o.m_ino;
  }
  return *this;
}

Reader::~Reader() {
  if (m_zip) zip_discard(m_zip);
}

std::expected<EntryInfo, std::string> Reader::info(uint64_t i) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(m_zip, i, 0, &st) != 0) return std::unexpected(std::string(zip_strerror(m_zip)));
  if (!(st.valid & ZIP_STAT_NAME) || !st.name) return std::unexpected(std::string("entry without a name"));
  EntryInfo e;
  e.name = st.name;
  e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
  e.is_dir = !e.name.empty() && e.name.back() == '/';
  return e;
}

std::optional<uint64_t> Reader::find(std::string_view name) const {
  const std::string n(name);
  const zip_int64_t i = zip_name_locate(m_zip, n.c_str(), ZIP_FL_ENC_GUESS);
  if (i < 0) return std::nullopt;
  return static_cast<uint64_t>(i);
}

namespace {

constexpr uint64_t kPiece = uint64_t{1} << 20;

struct File {
  zip_file_t* f = nullptr;
  ~File() {
    if (f) zip_fclose(f);
  }
};

}  // namespace

std::expected<uint64_t, std::string> Reader::read_to(uint64_t i, uint64_t cap,
                                                    const std::function<bool(std::string_view)>& sink) const {
  auto e = info(i);
  if (!e) return std::unexpected(e.error());
  if (e->size > cap)
    return std::unexpected("entry " + e->name + " is larger than " + std::to_string(cap >> 20) + " MiB");
  File f{zip_fopen_index(m_zip, i, 0)};
  if (!f.f) return std::unexpected(std::string(zip_strerror(m_zip)));
  const uint64_t want = e->size;
  // The piece grows with what arrived, so a size the directory only claims costs nothing.
  std::string piece;
  uint64_t done = 0;
  while (done < want) {
    const uint64_t grown = std::max<uint64_t>(std::min<uint64_t>(done, kPiece), 65536);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(want - done, grown));
    piece.resize(n);
    const zip_int64_t got = zip_fread(f.f, piece.data(), n);
    if (got < 0) return std::unexpected(std::string(zip_file_strerror(f.f)));
    if (got == 0) return std::unexpected("entry " + e->name + " ends before its stated size");
    done += static_cast<uint64_t>(got);
    if (!sink(std::string_view(piece.data(), static_cast<size_t>(got)))) return std::unexpected(std::string("stopped"));
  }
  // Reading on to the end makes the reader compare the CRC-32, and shows data beyond the
  // stated size.
  char extra;
  const zip_int64_t n = zip_fread(f.f, &extra, 1);
  if (n < 0) return std::unexpected(std::string(zip_file_strerror(f.f)));
  if (n > 0) return std::unexpected("entry " + e->name + " holds more than its stated size");
  return done;
}

std::expected<std::string, std::string> Reader::read(uint64_t i, uint64_t cap) const {
  std::string out;
  if (auto e = info(i); e && e->size <= cap) out.reserve(static_cast<size_t>(std::min<uint64_t>(e->size, uint64_t{16} << 20)));
  auto r = read_to(i, cap, [&](std::string_view piece) {
    out.append(piece);
    return true;
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

namespace {

// Entry i's directory figures when its stream may be copied as stored: a plain deflated entry
// (not stored, of another method or encrypted) under cap.
std::expected<std::optional<zip_stat_t>, std::string> raw_stat(zip_t* z, uint64_t i, uint64_t cap) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(z, i, 0, &st) != 0) return std::unexpected(std::string(zip_strerror(z)));
  constexpr zip_uint64_t kNeeded =
      ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
  if ((st.valid & kNeeded) != kNeeded || st.comp_method != ZIP_CM_DEFLATE || st.encryption_method != ZIP_EM_NONE)
    return std::nullopt;
  if (st.size > cap)
    return std::unexpected("entry " + std::string(st.name) + " is larger than " + std::to_string(cap >> 20) + " MiB");
  // A deflate stream is never much longer than its data (stored blocks add 5 bytes per 64 KiB);
  // a longer claim is left to the ordinary read, which inflates under the cap.
  if (st.comp_size > st.size + (st.size >> 10) + 1024) return std::nullopt;
  return st;
}

}  // namespace

std::expected<std::optional<StoredStream>, std::string> Reader::stored_stream(uint64_t i, uint64_t cap) const {
  auto stat = raw_stat(m_zip, i, cap);
  if (!stat) return std::unexpected(stat.error());
  if (!*stat || i >= m_records.size()) return std::nullopt;
  const zip_stat_t& st = **stat;
  const CentralRecord& c = m_records[i];
  // The reader's figures and the stored record must agree (they are the same record unless
  // the reader chose another directory); anything unusual is left to the reader.
  if (c.wide || c.method != ZIP_CM_DEFLATE || (c.flags & 1) != 0 || c.length != st.comp_size || c.size != st.size ||
      c.crc != st.crc)
    return std::nullopt;
  unsigned char h[30];
  size_t got = 0;
  while (got < sizeof h) {
    const ssize_t r = ::pread(m_file->get(), h + got, sizeof h - got, static_cast<off_t>(c.local + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    got += static_cast<size_t>(r);
  }
  if (le(h, 4) != 0x04034b50) return std::nullopt;
  const uint64_t offset = c.local + 30 + le(h + 26, 2) + le(h + 28, 2);
  if (offset > m_data_end || c.length > m_data_end - offset) return std::nullopt;
  return StoredStream{m_file, offset, c.length, c.crc, c.size};
}

std::expected<std::optional<RawEntry>, std::string> Reader::read_raw(uint64_t i, uint64_t cap) const {
  auto stat = raw_stat(m_zip, i, cap);
  if (!stat) return std::unexpected(stat.error());
  if (!*stat) return std::nullopt;
  const zip_stat_t& st = **stat;
  File f{zip_fopen_index(m_zip, i, ZIP_FL_COMPRESSED)};
  if (!f.f) return std::unexpected(std::string(zip_strerror(m_zip)));
  RawEntry raw;
  raw.crc = st.crc;
  raw.size = st.size;
  bool whole = true;
  // Filled by the reads alone: a picture's megabytes are not cleared first.
  raw.stream.resize_and_overwrite(static_cast<size_t>(st.comp_size), [&](char* p, size_t n) -> size_t {
    size_t done = 0;
    while (done < n) {
      const zip_int64_t got = zip_fread(f.f, p + done, n - done);
      if (got <= 0) {
        whole = false;
        break;
      }
      done += static_cast<size_t>(got);
    }
    return done;
  });
  // The reader's library gives some small streams short (and a damaged file may be short):
  // such an entry is left to the ordinary read, which inflates it and says what is wrong.
  if (!whole) return std::nullopt;
  return raw;
}

std::expected<std::string, std::string> Reader::read_prefix(uint64_t i, size_t want) const {
  File f{zip_fopen_index(m_zip, i, 0)};
  if (!f.f) return std::unexpected(std::string(zip_strerror(m_zip)));
  constexpr size_t kPiece = 16384;
  std::string out;
  while (out.size() < want) {
    const size_t at = out.size();
    out.resize(at + kPiece);
    const zip_int64_t n = zip_fread(f.f, out.data() + at, kPiece);
    if (n < 0) return std::unexpected(std::string(zip_file_strerror(f.f)));
    out.resize(at + static_cast<size_t>(n));
    if (n == 0) break;
  }
  return out;
}

}  // namespace qm::zip
