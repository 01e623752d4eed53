/*
 * Wraps the system's file calls for the rest of the program, mostly answering with errno values as
 * errors. Whole-file writes share one path: create_temp_sibling opens a temporary file beside the
 * target, the bytes go in, and finish_temp flushes, closes and renames it or removes it on
 * failure. Reads and copies by path start at open_regular_file, which turns away folders and
 * devices. Creating a temporary file also clears old leftovers from the same folder now and then.
 * Since errno carries the cause between these steps, it must be read before another call can
 * change it.
 */
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unordered_map>

#include "platform/dirs.h"
#include "platform/random.h"
#include "platform/paths.h"
#include "lib/result.h"

namespace qm {

// Closes what is held before taking fd, so fd must not be the descriptor already held.
void UniqueFd::reset(int fd) {
  if (m_fd >= 0) close(m_fd);
  m_fd = fd;
}

std::string os_error_text(int err) {
  // This value is the program's own and no errno, so it is caught before strerror_r sees it.
  if (err == kNotRegularFile) return "not a regular file";
  char buf[256];
  // GNU strerror_r returns the message pointer, which may not be buf.
  const char* msg = strerror_r(err, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(err) + ")";
}

std::expected<void, int> create_dir_all(const std::string& path) {
  if (path.empty()) return {};
  if (mkdir(path.c_str(), 0755) == 0) return {};
  int err = errno;
  if (err == ENOENT) {
    // Make the missing ancestors, then this folder.
    std::string parent = path;
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    // Trailing slashes are gone by now, so "a/b/c/" has the parent "a/b"; with them the parent
    // would be the same folder again and the recursion would not get shorter. A slash at position
    // 0 means the parent is the root, which needs no making.
    const auto slash = parent.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
      if (auto r = create_dir_all(parent.substr(0, slash)); !r) return r;
    }
    if (mkdir(path.c_str(), 0755) == 0) return {};
    err = errno;
  }
  struct stat st{};
  // stat follows links, so a link to a folder is accepted as the folder.
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};  // made meanwhile, or already there
  return std::unexpected(err);
}

bool write_all_fd(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped. On failure
    // errno is left as write set it, and callers read it from there.
    const ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

namespace {

// The temporary name stays short whatever the target's name, so a target whose name is near
// the file-system limit can still be written.
std::string temp_sibling(const std::string& path) {
  // The slash is kept in dir; a path without one gives a bare name in the working folder, the same
  // place as the target.
  const auto slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  return dir + ".qm-" + random_hex(8) + ".tmp";
}

}  // namespace

size_t sweep_stale_temps(const std::string& dir, int64_t now_secs) {
  DirHandle d(opendir(dir.empty() ? "." : dir.c_str()));
  if (!d) return 0;
  size_t removed = 0;
  while (const dirent* e = readdir(d.get())) {
    const std::string_view name = e->d_name;
    // The prefix and suffix are four characters each, so a name of eight or fewer has nothing
    // between them and is not one of ours.
    if (name.size() <= 8 || !name.starts_with(".qm-") || !name.ends_with(".tmp")) continue;
    struct stat st{};
    if (fstatat(dirfd(d.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    // A younger file may belong to a write still under way, here or in another process.
    if (st.st_mtim.tv_sec >= now_secs - kStaleTempSecs) continue;
    if (unlinkat(dirfd(d.get()), e->d_name, 0) == 0) ++removed;
  }
  return removed;
}

namespace {

// Listing a folder of thousands of shots before every write would cost more than the writes:
// each folder is swept once per interval, which is short beside the age a leftover must reach.
void sweep_now_and_then(const std::string& dir) {
  static std::mutex mu;
  static std::unordered_map<std::string, int64_t> swept;  // folder -> time of its last sweep
  const int64_t now = time(nullptr);
  {
    std::lock_guard lock(mu);
    const auto it = swept.find(dir);
    // A last sweep later than now means the clock was set back; the folder is then swept again
    // instead of waiting for the clock to catch up.
    if (it != swept.end() && now >= it->second && now - it->second < kTempSweepEverySecs) return;
    // Keeps the table from growing without end; forgetting the times costs no more than some early
    // sweeps.
    if (swept.size() >= 1024) swept.clear();
    // Noted before the sweep, so other threads skip this folder meanwhile. The lock ends with this
    // block, and a slow listing does not hold up writes elsewhere.
    swept[dir] = now;
  }
  (void)sweep_stale_temps(dir, now);
}

}  // namespace

int create_temp_sibling(const std::string& path, std::string& tmp) {
  const auto slash = path.find_last_of('/');
  sweep_now_and_then(slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
  for (int attempt = 0; attempt < 8; ++attempt) {
    tmp = temp_sibling(path);
    const int fd = open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    // Only a name collision is worth another random name. After eight of them errno is still
    // EEXIST, so callers can read errno on each failure.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Takes over both fd and the temporary file, and err carries a failure from the writing before it.
// Each step is skipped once an error is set, except the close, which must happen regardless.
int finish_temp(int fd, int err, const std::string& tmp, const std::string& path) {
  // The data must reach the disk before the rename; otherwise a crash could leave the target's
  // name on a file with missing content.
  if (err == 0 && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) unlink(tmp.c_str());
  return err;
}

std::expected<void, int> write_file_atomic(const std::string& path, std::string_view bytes) {
  std::string tmp;
  const int fd = create_temp_sibling(path, tmp);
  if (fd < 0) return std::unexpected(errno);
  const int err = finish_temp(fd, write_all_fd(fd, bytes) ? 0 : errno, tmp, path);
  if (err != 0) return std::unexpected(err);
  return {};
}

std::expected<uint64_t, int> copy_fd(int in_fd, int out_fd) {
  uint64_t total = 0;
  // copy_file_range lets the file system share or offload the copy; it is refused between
  // some file systems, and then the bytes go through a buffer.
  for (;;) {
    // Null offsets make the call use and advance both file positions, so each round goes on where
    // the last one ended, up to 1 GiB at a time.
    const ssize_t n = copy_file_range(in_fd, nullptr, out_fd, nullptr, size_t{1} << 30, 0);
    if (n > 0) {
      total += static_cast<uint64_t>(n);
      continue;
    }
    if (n == 0) return total;
    if (errno == EINTR) continue;
    // The buffered way is taken only if the first call was refused; once bytes have been copied,
    // the same errors are real failures.
    if (total == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                       errno == EBADF)) {
      break;
    }
    return std::unexpected(errno);
  }
  std::string buf(size_t{1} << 20, '\0');
  for (;;) {
    const ssize_t n = read(in_fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) return total;
    if (!write_all_fd(out_fd, std::string_view(buf.data(), static_cast<size_t>(n)))) return std::unexpected(errno);
    total += static_cast<uint64_t>(n);
  }
}

std::expected<uint64_t, int> copy_file_atomic(const std::string& src, const std::string& dst) {
  auto in = TRY(open_regular_file(src));
  std::string tmp;
  const int out = create_temp_sibling(dst, tmp);
  if (out < 0) return std::unexpected(errno);
  const auto copied = copy_fd(in.get(), out);
  in.reset();
  const int err = finish_temp(out, copied ? 0 : copied.error(), tmp, dst);
  if (err != 0) return std::unexpected(err);
  // err is 0 only if the copy succeeded, so copied holds a count here.
  return *copied;
}

namespace {

// Empties the open folder dfd; every entry is opened relative to it without following links,
// so a link swapped in while the walk runs cannot lead it out of the tree.
int remove_contents(int dfd) {
  // From here the stream owns dfd and closedir closes it; when fdopendir fails it is closed by
  // hand. Either way the caller must not use dfd again.
  DIR* d = fdopendir(dfd);
  if (!d) {
    const int err = errno;
    close(dfd);
    return err;
  }
  int err = 0;
  for (;;) {
    // readdir answers null both at the end and on failure, and only a cleared errno tells the two
    // apart.
    errno = 0;
    const dirent* e = readdir(d);
    if (!e) {
      if (errno != 0 && err == 0) err = errno;
      break;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    // Tried as a file first, which saves a stat for each entry. A folder answers EISDIR or EPERM
    // and is opened below; an entry that has already gone counts as removed.
    if (unlinkat(dirfd(d), e->d_name, 0) == 0 || errno == ENOENT) continue;
    if (errno != EISDIR && errno != EPERM) {
      if (err == 0) err = errno;
      continue;
    }
    const int sub = openat(dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
      if (err == 0) err = errno;
      continue;
    }
    if (const int e2 = remove_contents(sub); e2 != 0 && err == 0) err = e2;
    // Tried even if the subfolder could not be emptied. The first error is kept and the walk goes
    // on, so as much as possible is removed.
    if (unlinkat(dirfd(d), e->d_name, AT_REMOVEDIR) != 0 && err == 0) err = errno;
  }
  closedir(d);
  return err;
}

}  // namespace

std::expected<void, int> remove_tree(const std::string& path) {
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0) return std::unexpected(errno);
  // Only the link goes; what it points to is untouched.
  if (S_ISLNK(st.st_mode)) {
    if (unlink(path.c_str()) != 0) return std::unexpected(errno);
    return {};
  }
  if (!S_ISDIR(st.st_mode)) return std::unexpected(ENOTDIR);
  // If a link has taken the folder's place since the lstat, O_NOFOLLOW makes the open fail.
  const int dfd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return std::unexpected(errno);
  if (const int err = remove_contents(dfd); err != 0) return std::unexpected(err);
  if (rmdir(path.c_str()) != 0) return std::unexpected(errno);
  return {};
}

std::expected<UniqueFd, int> open_regular_file(const std::string& path, struct stat* st) {
  // The system would read only the text before a NUL byte: another file.
  if (path.find('\0') != std::string::npos) return std::unexpected(EINVAL);
  // Without O_NONBLOCK, opening a named pipe that has no writer would hang before its type could
  // be checked. O_NOCTTY keeps a terminal from becoming the controlling one.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::unexpected(errno);
  struct stat own{};
  struct stat& s = st ? *st : own;
  // Asked of the open descriptor, so the type checked is that of the file later read, even if the
  // path is replaced meanwhile. A caller's st is filled in even when the type is then refused.
  if (fstat(fd.get(), &s) != 0) return std::unexpected(errno);
  if (S_ISDIR(s.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(s.st_mode)) return std::unexpected(kNotRegularFile);
  // Non-blocking mode was needed for the open alone, so it is cleared and the other flags are
  // kept.
  const int flags = fcntl(fd.get(), F_GETFL);
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(errno);
  return fd;
}

bool is_special_file(const std::string& path) {
  struct stat st{};
  // A path that cannot be examined is not reported as special.
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

std::expected<std::string, int> read_file(const std::string& path) {
  auto fd = TRY(open_regular_file(path));
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

bool append_to_log(const std::string& path, std::string_view text) {
  // O_APPEND places each write at the current end, so writers with their own descriptors do not
  // overwrite one another.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = write_all_fd(fd, text);
  close(fd);
  return ok;
}

void append_temp_log(std::string_view file_name, std::string_view line) {
  const auto dir = private_temp_dir();
  // Without a usable private folder the line is dropped silently.
  if (!dir) return;
  std::string text(line);
  text += '\n';
  (void)append_to_log(join_path(*dir, std::string(file_name)), text);
}

uint64_t file_time_ms(int64_t secs, int64_t nanos) {
  if (secs < 0) return 0;
  // 2 s and 500'000'000 ns give 2500 ms; times before 1970 have already been answered with 0.
  return static_cast<uint64_t>(secs) * 1000 + static_cast<uint64_t>(nanos) / 1'000'000;
}

uint64_t file_birth_ms(const std::string& path) {
  struct statx sx{};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) != 0) return 0;
  // statx can succeed on a file system that stores no birth time; the mask tells whether the field
  // was filled. 0 stands for unknown.
  if (!(sx.stx_mask & STATX_BTIME)) return 0;
  return file_time_ms(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
}

bool is_dir(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<FileStamp> file_stamp(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // The device and inode reveal a file replaced by rename, the size and times one changed in
  // place. stat follows links, so the stamp is that of the target.
  return FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), st.st_mode,
                   static_cast<int64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                   st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

}  // namespace qm
