#pragma once
// Log files that never grow past a size: once a file passes its limit it is cut to the newer
// part of its text, replaced whole so that it is never left half-written.
#include <atomic>
#include <cstddef>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace qm {

//! The cut rule: text longer than limit keeps its last keep bytes, starting at the next UTF-8
//! character boundary; shorter text is answered as it is.
std::string cut_log_text(std::string text, size_t limit, size_t keep);

//! A log in the private temporary folder that stays open for appending between lines (it is
//! opened again only when the folder's path changes) and is cut to its newer half once it
//! passes limit bytes. Failures are ignored: a log line is never worth failing for. Lines from
//! several threads are written side by side, each in one append write that the system never
//! interleaves with another; the lock is taken alone only to open or cut the file.
class BoundedTempLog {
 public:
  BoundedTempLog(std::string file_name, size_t limit) : m_name(std::move(file_name)), m_limit(limit) {}
  ~BoundedTempLog();
  BoundedTempLog(const BoundedTempLog&) = delete;
  BoundedTempLog& operator=(const BoundedTempLog&) = delete;

  //! Appends line and a line feed.
  void append(std::string_view line);

 private:
  bool ensure_open(const std::string& path);
  void cut();

  std::string m_name;
  size_t m_limit;
  std::shared_mutex m_mu;  //!< shared to write a line, alone to open, reopen or cut the file
  std::string m_path;      //!< the file m_fd writes, guarded by m_mu
  int m_fd = -1;           //!< guarded by m_mu
  std::atomic<size_t> m_size = 0;
};

}  // namespace qm
