#pragma once
// Reading ZIP packages (DOCX files) entry by entry: names and sizes from the central
// directory, whole entries inflated under a size cap with their CRC-32 checked.
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"

typedef struct zip zip_t;

namespace qm::zip {

//! Caps on what one entry may inflate to when read whole.
inline constexpr uint64_t kTextCap = 256ull << 20;
inline constexpr uint64_t kPictureCap = 512ull << 20;

//! Why a package could not be opened: the file itself (errno set) or its ZIP structure.
struct OpenError {
  int os_errno = 0;  //!< non-zero: the file could not be opened
  std::string text;  //!< the system's or the ZIP reader's message
  bool unsafe_name = false;  //!< the package is whole but holds an entry name it must not (text names it)
};

//! An entry's data as the package stores it, for a copy that neither inflates nor deflates it.
struct RawEntry {
  std::string stream;  //!< the deflate stream, as stored
  uint32_t crc = 0;    //!< of the inflated data, as the central directory says
  uint64_t size = 0;   //!< inflated size, as the central directory says
};

//! Where an entry's deflate stream lies in its package, for a copy that reads it from there
//! (unchecked: Writer::copy checks it against size and CRC-32 before it is written).
struct StoredStream {
  std::shared_ptr<const UniqueFd> file;  //!< the package, open for reading
  uint64_t offset = 0;  //!< of the stream in the file
  uint64_t length = 0;  //!< of the stream
  uint32_t crc = 0;     //!< of the inflated data, as the central directory says
  uint64_t size = 0;    //!< inflated size, as the central directory says
};

//! What the central directory says of one entry, as the file stores it.
struct CentralRecord {
  uint64_t local = 0;   //!< offset of the local header
  uint64_t length = 0;  //!< of the stored stream
  uint64_t size = 0;
  uint32_t crc = 0;
  uint16_t method = 0, flags = 0;
  bool wide = false;  //!< a field defers to a ZIP64 record
};

struct EntryInfo {
  std::string name;
  uint64_t size = 0;  //!< uncompressed, as the central directory says
  bool is_dir = false;  //!< the name ends with "/"
};

class Reader {
 public:
  //! Opens a file read-only and reads its central directory. A package holding an entry name
  //! that is_safe_entry_name refuses, as the directory stores it, is refused whole.
  [[nodiscard]] static std::expected<Reader, OpenError> open(const std::string& path);
  Reader(Reader&& o) noexcept;
  Reader& operator=(Reader&& o) noexcept;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader();

  uint64_t count() const { return m_count; }
  //! Name and size of entry i; the error is the ZIP reader's text.
  [[nodiscard]] std::expected<EntryInfo, std::string> info(uint64_t i) const;
  //! Index of the entry with exactly this name.
  std::optional<uint64_t> find(std::string_view name) const;
  //! The whole inflated content of entry i. Fails when the central directory or the inflated
  //! data exceeds cap, when the data runs short of its stated size, or on a CRC mismatch.
  [[nodiscard]] std::expected<std::string, std::string> read(uint64_t i, uint64_t cap) const;
  //! The inflated content of entry i handed to sink in pieces of at most 1 MiB, with the checks
  //! of read(); sink returning false stops the reading (the error is then "stopped").
  [[nodiscard]] std::expected<uint64_t, std::string> read_to(uint64_t i, uint64_t cap,
                                                             const std::function<bool(std::string_view)>& sink) const;
  //! Entry i's deflate stream as stored, unchecked (Writer::add_raw checks it against size and
  //! CRC-32 before it is written). None when the entry is not a plain deflated one (stored, of
  //! another method or encrypted) or whose stored stream could not be read as long as the
  //! directory says, which is then read with read(). Fails as read() does when the stated size
  //! exceeds cap.
  [[nodiscard]] std::expected<std::optional<RawEntry>, std::string> read_raw(uint64_t i, uint64_t cap) const;
  //! Where entry i's deflate stream lies, found from the central directory and the entry's
  //! local header. None where read_raw gives none, and for an entry whose records need ZIP64
  //! fields or whose stream does not lie whole before the central directory; fails as read_raw.
  [[nodiscard]] std::expected<std::optional<StoredStream>, std::string> stored_stream(uint64_t i, uint64_t cap) const;
  //! At least the first `want` bytes of entry i (fewer when it is shorter), read in 16 KiB pieces.
  [[nodiscard]] std::expected<std::string, std::string> read_prefix(uint64_t i, size_t want) const;
  //! Device and inode of the opened file (to refuse an output that is this file).
  dev_t device() const { return m_dev; }
  ino_t inode() const { return m_ino; }

 private:
  Reader() = default;
  zip_t* m_zip = nullptr;
  std::shared_ptr<const UniqueFd> m_file;
  std::vector<CentralRecord> m_records;
  uint64_t m_data_end = 0;  //!< where the central directory begins
  uint64_t m_count = 0;
  dev_t m_dev = 0;
  ino_t m_ino = 0;
};

//! The text of a libzip error code.
std::string error_text(int code);
//! The library's text for an entry the archive does not hold.
std::string missing_entry_text();

}  // namespace qm::zip
