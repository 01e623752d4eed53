#pragma once
// Log files that never grow past a size: once a file passes its limit it is cut to the newer
// part of its text, replaced whole so that it is never left half-written.
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace qm {

//! The cut rule: text longer than limit keeps its last keep bytes, starting at the next UTF-8
//! character boundary; shorter text is answered as it is.
std::string cut_log_text(std::string text, size_t limit, size_t keep);

//! A log in the private temporary folder that stays open for appending between lines (it is
//! opened again only when the folder's path changes) and is cut to its newer half once it
//! passes limit bytes. Failures are ignored: a log line is never worth failing for.
class BoundedTempLog {
 public:
  BoundedTempLog(std::string file_name, size_t limit) : m_name(std::move(file_name)), m_limit(limit) {}
  ~BoundedTempLog();
  BoundedTempLog(const BoundedTempLog&) = delete;
  BoundedTempLog& operator=(const BoundedTempLog&) = delete;

  //! Appends line and a line feed.
  void append(std::string_view line);

 private:
  bool ensure_open();
  void cut();

  std::string m_name;
  size_t m_limit;
  std::mutex m_mu;
  std::string m_path;  //!< the file m_fd writes, guarded by m_mu
  int m_fd = -1;
  size_t m_size = 0;
};

}  // namespace qm
