/*
 * Pairs a temporary file with the archive writer on its descriptor, which goes to finish_temp
 * once, from commit or the destructor.
 */
#include "zip/zip_output.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/fs.h"

namespace qm::zip {

std::expected<Output, int> Output::create(const std::string& out_path) {
  Output o;
  o.m_path = out_path;
  o.m_fd = create_temp_sibling(out_path, o.m_tmp);
  if (o.m_fd < 0) return std::unexpected(errno ? errno : EIO);
  o.m_writer = std::make_unique<Writer>(o.m_fd);
  return o;
}

Output::Output(Output&& o) noexcept
    : m_fd(std::exchange(o.m_fd, -1)), m_tmp(std::move(o.m_tmp)), m_path(std::move(o.m_path)),
      m_writer(std::move(o.m_writer)) {}

Output::~Output() {
  m_writer.reset();
  if (m_fd >= 0) finish_temp(m_fd, ECANCELED, m_tmp, m_path);
}

// Call once: afterwards m_writer is null, and m_fd is -1 so that the destructor skips finish_temp.
std::expected<void, std::string> Output::commit() {
  auto r = m_writer->finish();
  m_writer.reset();
  const int fd = std::exchange(m_fd, -1);
  const int err = finish_temp(fd, r ? 0 : EIO, m_tmp, m_path);
  // The writer's own message comes first; EIO only stood in for it.
  if (!r) return r;
  if (err != 0) return std::unexpected(os_error_text(err));
  return {};
}

}  // namespace qm::zip
