#include "platform/bounded_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace qm {

std::string cut_log_text(std::string text, size_t limit, size_t keep) {
  if (text.size() <= limit) return text;
  size_t start = text.size() - std::min(keep, text.size());
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return text.substr(start);
}

BoundedTempLog::~BoundedTempLog() {
  if (m_fd >= 0) close(m_fd);
}

bool BoundedTempLog::ensure_open(const std::string& path) {
  if (m_fd >= 0 && path == m_path) return true;
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  m_path = path;
  // The folder is checked (ours, not a link) whenever the file is opened.
  if (!private_temp_dir()) return false;
  m_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (m_fd < 0) return false;
  struct stat st{};
  m_size = fstat(m_fd, &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
  return true;
}

void BoundedTempLog::cut() {
  auto text = read_file(m_path);
  // The newer half stays; the file is replaced whole, then opened again for appending. When
  // that fails the next try waits for another limit's worth of lines.
  if (!text || !write_file_atomic(m_path, cut_log_text(std::move(*text), m_limit, m_limit / 2))) {
    m_size = 0;
    return;
  }
  close(m_fd);
  m_fd = -1;
  (void)ensure_open(join_path(private_temp_dir_path(), m_name));
}

void BoundedTempLog::append(std::string_view line) {
  std::string text(line);
  text += '\n';
  const std::string path = join_path(private_temp_dir_path(), m_name);
  bool written = false;
  {
    std::shared_lock lock(m_mu);
    if (m_fd >= 0 && path == m_path) {
      if (!write_all_fd(m_fd, text)) return;
      if (m_size.fetch_add(text.size()) + text.size() <= m_limit) return;
      written = true;
    }
  }
  std::lock_guard lock(m_mu);
  if (!written) {
    if (!ensure_open(path)) return;
    if (!write_all_fd(m_fd, text)) return;
    m_size += text.size();
  }
  // Another thread may have cut the file since this line went in.
  if (m_size > m_limit) cut();
}

}  // namespace qm
