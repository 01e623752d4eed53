#include "platform/free_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs.h"
#include "platform/paths.h"

namespace qm {

std::string free_name_candidate(const std::string& name, uint64_t n) {
  if (n == 0) return name;
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return name + "(" + std::to_string(n) + ")";
  return name.substr(0, dot) + "(" + std::to_string(n) + ")" + name.substr(dot);
}

namespace {
bool taken(const std::string& folder, const std::string& name) {
  struct stat st {};
  return lstat(join_path(folder, name).c_str(), &st) == 0;
}
}  // namespace

std::string unique_target_path(const std::string& folder, const std::string& name) {
  for (uint64_t n = 0;; ++n) {
    std::string candidate = free_name_candidate(name, n);
    if (!taken(folder, candidate)) return candidate;
  }
}

std::expected<FreeFile, FreeNameError> create_free_file(const std::string& folder, const std::string& name) {
  for (uint64_t n = 0;; ++n) {
    const std::string candidate = free_name_candidate(name, n);
    if (taken(folder, candidate)) continue;
    std::string path = join_path(folder, candidate);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) return FreeFile{std::move(path), fd};
    if (errno != EEXIST) return std::unexpected(FreeNameError{errno, std::move(path)});
  }
}

std::expected<std::string, FreeNameError> copy_to_free_name(const std::string& src, const std::string& folder,
                                                            const std::string& name) {
  const int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return std::unexpected(FreeNameError{errno, join_path(folder, unique_target_path(folder, name))});
  auto target = create_free_file(folder, name);
  if (!target) {
    close(in);
    return std::unexpected(target.error());
  }
  int err = 0;
  if (auto copied = copy_fd(in, target->fd); !copied) err = copied.error();
  close(in);
  if (close(target->fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    unlink(target->path.c_str());
    return std::unexpected(FreeNameError{err, std::move(target->path)});
  }
  return std::move(target->path);
}

}  // namespace qm
