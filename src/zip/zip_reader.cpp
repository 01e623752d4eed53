#include "zip/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/fs.h"

namespace qm::zip {

std::string error_text(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

std::expected<Reader, OpenError> Reader::open(const std::string& path) {
  struct stat st{};
  auto file = open_regular_file(path, &st);
  if (!file) return std::unexpected(OpenError{file.error(), os_error_text(file.error())});
  int code = 0;
  zip_t* z = zip_fdopen(file->get(), ZIP_RDONLY, &code);
  if (!z) return std::unexpected(OpenError{0, error_text(code)});
  (void)file->release();  // the archive closes it
  const zip_int64_t n = zip_get_num_entries(z, 0);
  Reader r;
  r.m_zip = z;
  r.m_count = n < 0 ? 0 : static_cast<uint64_t>(n);
  r.m_dev = st.st_dev;
  r.m_ino = st.st_ino;
  return r;
}

Reader::Reader(Reader&& o) noexcept
    : m_zip(std::exchange(o.m_zip, nullptr)), m_count(o.m_count), m_dev(o.m_dev), m_ino(o.m_ino) {}

Reader& Reader::operator=(Reader&& o) noexcept {
  if (this != &o) {
    if (m_zip) zip_discard(m_zip);
    m_zip = std::exchange(o.m_zip, nullptr);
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

struct File {
  zip_file_t* f = nullptr;
  ~File() {
    if (f) zip_fclose(f);
  }
};

}  // namespace

std::expected<std::string, std::string> Reader::read(uint64_t i, uint64_t cap) const {
  auto e = info(i);
  if (!e) return std::unexpected(e.error());
  if (e->size > cap)
    return std::unexpected("entry " + e->name + " is larger than " + std::to_string(cap >> 20) + " MiB");
  File f{zip_fopen_index(m_zip, i, 0)};
  if (!f.f) return std::unexpected(std::string(zip_strerror(m_zip)));
  // The buffer grows with the data, so a size the directory only claims costs nothing.
  std::string out;
  const size_t want = static_cast<size_t>(e->size);
  out.reserve(std::min<size_t>(want, size_t{16} << 20));
  while (out.size() < want) {
    const size_t at = out.size();
    const size_t piece = std::min<size_t>(want - at, std::max<size_t>(at, size_t{1} << 20));
    out.resize(at + piece);
    const zip_int64_t n = zip_fread(f.f, out.data() + at, piece);
    if (n < 0) return std::unexpected(std::string(zip_file_strerror(f.f)));
    out.resize(at + static_cast<size_t>(n));
    if (n == 0) return std::unexpected("entry " + e->name + " ends before its stated size");
  }
  // Reading on to the end makes the reader compare the CRC-32, and shows data beyond the
  // stated size.
  char extra;
  const zip_int64_t n = zip_fread(f.f, &extra, 1);
  if (n < 0) return std::unexpected(std::string(zip_file_strerror(f.f)));
  if (n > 0) return std::unexpected("entry " + e->name + " holds more than its stated size");
  return out;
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
