/*
 * Finds unused names in a folder and puts files under them without replacing what is there.
 * Candidates come from one numbering rule, and a quick look skips those already present. That look
 * can be out of date by the time the name is used, so the creating call itself must refuse an
 * existing name, and the search then moves on. Copies are written to a temporary file in the
 * target folder, flushed, and only then given a name.
 */
#include "platform/free_name.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs.h"
#include "platform/paths.h"

namespace qm {

std::string free_name_candidate(const std::string& name, uint64_t n) {
  if (n == 0) return name;
  // The number goes before the last dot: "a.tar.gz" with n = 1 gives "a.tar(1).gz". A leading dot
  // starts no extension, so ".profile" gives ".profile(1)".
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return name + "(" + std::to_string(n) + ")";
  return name.substr(0, dot) + "(" + std::to_string(n) + ")" + name.substr(dot);
}

namespace {
bool taken(const std::string& folder, const std::string& name) {
  struct stat st {};
  // A failed lstat counts as free whatever the cause; a folder that cannot be searched then shows
  // its real error when the file is created.
  return lstat(join_path(folder, name).c_str(), &st) == 0;
}
}  // namespace

std::optional<std::string> unique_target_path(const std::string& folder, const std::string& name) {
  for (uint64_t n = 0; n < kFreeNameTries; ++n) {
    std::string candidate = free_name_candidate(name, n);
    if (!taken(folder, candidate)) return candidate;
  }
  return std::nullopt;
}

std::expected<FreeFile, FreeNameError> create_free_file(const std::string& folder, const std::string& name) {
  for (uint64_t n = 0; n < kFreeNameTries; ++n) {
    const std::string candidate = free_name_candidate(name, n);
    if (taken(folder, candidate)) continue;
    std::string path = join_path(folder, candidate);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) return FreeFile{std::move(path), fd};
    // Trying another number would not help against errors such as a missing folder or a full disk,
    // so the search ends at once.
    if (errno != EEXIST) return std::unexpected(FreeNameError{errno, std::move(path)});
  }
  return std::unexpected(FreeNameError{EEXIST, join_path(folder, name)});
}

namespace {

// Moves the finished file tmp (in folder) to the first free name made from name, never
// replacing anything that takes a name meanwhile. On failure tmp stays.
[[nodiscard]] std::expected<std::string, FreeNameError> claim_free_name(const std::string& tmp, const std::string& folder,
                                                          const std::string& name) {
  for (uint64_t n = 0; n < kFreeNameTries; ++n) {
    const std::string candidate = free_name_candidate(name, n);
    if (taken(folder, candidate)) continue;
    std::string path = join_path(folder, candidate);
    if (renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return path;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return std::unexpected(FreeNameError{errno, std::move(path)});
    // File systems without a no-replace rename: a hard link is refused just the same when the
    // name is taken.
    if (link(tmp.c_str(), path.c_str()) == 0) {
      // Both names now mean the same file, so dropping the temporary one leaves the data under the
      // new name.
      unlink(tmp.c_str());
      return path;
    }
    if (errno == EEXIST) continue;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
      return std::unexpected(FreeNameError{errno, std::move(path)});
    }
    // Nor hard links (some network and foreign file systems): the name is held by an empty
    // file of our own, which the finished copy then replaces.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(FreeNameError{errno, std::move(path)});
    }
    close(fd);
    // This rename may replace its target, which is the empty file just created above.
    if (rename(tmp.c_str(), path.c_str()) == 0) return path;
    // Saved first, because unlink may overwrite errno.
    const int err = errno;
    unlink(path.c_str());
    return std::unexpected(FreeNameError{err, std::move(path)});
  }
  return std::unexpected(FreeNameError{EEXIST, join_path(folder, name)});
}

}  // namespace

namespace {

// A failed copy names the path it would have taken.
std::unexpected<FreeNameError> copy_failed(int err, const std::string& folder, const std::string& name) {
  return std::unexpected(FreeNameError{err, join_path(folder, unique_target_path(folder, name).value_or(name))});
}

}  // namespace

std::expected<std::string, FreeNameError> copy_fd_to_free_name(int in_fd, const std::string& folder,
                                                               const std::string& name) {
  const auto failed = [&](int err) { return copy_failed(err, folder, name); };
  std::string tmp;
  // The temporary file must lie in the target folder: neither a rename nor a hard link can cross
  // file systems.
  const int out = create_temp_sibling(join_path(folder, name), tmp);
  if (out < 0) return failed(errno);
  int err = 0;
  if (auto copied = copy_fd(in_fd, out); !copied) err = copied.error();
  // Flushed before the name is claimed, so that a write error found late still stops the copy from
  // appearing. The close below runs in either case, and the first error is the one reported.
  if (err == 0 && fsync(out) != 0) err = errno;
  if (close(out) != 0 && err == 0) err = errno;
  if (err != 0) {
    unlink(tmp.c_str());
    return failed(err);
  }
  auto claimed = claim_free_name(tmp, folder, name);
  // claim_free_name leaves the temporary file in place when it fails, so it is removed here.
  if (!claimed) unlink(tmp.c_str());
  return claimed;
}

std::expected<std::string, FreeNameError> copy_to_free_name(const std::string& src, const std::string& folder,
                                                            const std::string& name) {
  auto in = open_regular_file(src);
  if (!in) return copy_failed(in.error(), folder, name);
  // The descriptor stays owned by in, which closes it on return; the copy only reads from it.
  return copy_fd_to_free_name(in->get(), folder, name);
}

}  // namespace qm
