#pragma once
// Writing ZIP packages with one fixed set of entry settings: deflate at level 6, dated
// 1980-01-01 00:00:00, no comment, no extra fields (ZIP64 records only past 4 GiB), no folder
// entries. Entries are deflated on a few threads at once and written in the order added. An
// entry copied from another package keeps the deflate stream it is stored with (add_raw), so
// its level is whatever its maker chose; everything else about it follows the settings above.
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "zip/zip_reader.h"

namespace asio {
class thread_pool;
}

namespace qm::zip {

class Writer {
 public:
  //! A writer on an open descriptor (not owned), positioned at the start of an empty file.
  //! threads 0: as many as the machine has, at most 4.
  explicit Writer(int fd, unsigned threads = 0);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  //! Queues one entry; fails (with the system's or the writer's text) when the name is taken or
  //! unsafe (is_safe_entry_name), or an earlier entry could not be written.
  [[nodiscard]] std::expected<void, std::string> add(std::string name, std::string data);
  //! Queues one entry whose deflate stream is given as stored elsewhere. The stream is checked
  //! on the writer's threads: it must inflate to exactly raw.size bytes with raw.crc, or the
  //! writer fails ("entry {name}: ...") and writes nothing more. Fails as add() does.
  [[nodiscard]] std::expected<void, std::string> add_raw(std::string name, RawEntry raw);
  //! Queues entry i of src under name: a deflated entry as it is stored (read from the package
  //! on the writer's threads and checked as add_raw's stream is), any other inflated by the
  //! reader (under cap) and deflated again (add). The error is the reader's or
  //! the writer's text.
  [[nodiscard]] std::expected<void, std::string> copy(const Reader& src, uint64_t i, std::string name, uint64_t cap);
  //! Writes what is queued and the central directory.
  [[nodiscard]] std::expected<void, std::string> finish();
  //! Entries added so far.
  size_t count() const { return m_central.size() + m_pending.size(); }

 private:
  struct Deflated {
    std::string name;
    std::string body;  //!< deflate stream
    uint32_t crc = 0;
    uint64_t size = 0;
    std::string error;  //!< a copied stream that did not check out
  };
  struct Record {
    std::string name;
    uint32_t crc;
    uint64_t csize, size, offset;
  };
  [[nodiscard]] std::expected<void, std::string> queue(std::string name, uint64_t bytes,
                                                       std::function<Deflated(std::string)> make);
  [[nodiscard]] std::expected<void, std::string> write_one(Deflated d);
  //! Queues an entry whose stream is read from its package on the writer's threads and checked
  //! there as add_raw's is.
  [[nodiscard]] std::expected<void, std::string> add_stored(std::string name, StoredStream s);
  [[nodiscard]] std::expected<void, std::string> drain(size_t keep_entries);

  int m_fd;
  uint64_t m_offset = 0;
  uint64_t m_handed = 0;  //!< written data up to here is on its way to the disk
  std::unique_ptr<asio::thread_pool> m_pool;
  size_t m_max_pending;
  uint64_t m_pending_bytes = 0;
  std::deque<std::pair<uint64_t, std::future<Deflated>>> m_pending;
  std::vector<Record> m_central;
  std::unordered_set<std::string> m_names;
  std::string m_failed;
};

//! The deflate stream (level 6) of bytes; exposed for tests.
std::string deflate_bytes(std::string_view data);

}  // namespace qm::zip
