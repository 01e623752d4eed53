/*
 * Appends a piece to a regular file under an exclusive flock, optionally only at an expected
 * offset. append_piece opens and checks the file, locks it, compares its size, then calls one of
 * the piece's two operations. Those operations use positioned reads and writes, so the
 * descriptor's own file position plays no part.
 */
#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qm {

AppendPiece bytes_piece(std::string_view bytes) {
  const auto stands_at = [bytes](int fd, uint64_t at) {
    std::string have(bytes.size(), '\0');
    size_t got = 0;
    while (got < have.size()) {
      const ssize_t n = pread(fd, have.data() + got, have.size() - got, static_cast<off_t>(at + got));
      if (n < 0 && errno == EINTR) continue;
      // A file that ends inside the piece doesn't hold it.
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return have == bytes;
  };
  const auto write_at = [bytes](int fd, uint64_t at) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) {
        // A write of 0 bytes sets no errno, but callers read one after false.
        errno = EIO;
        return false;
      }
      done += static_cast<size_t>(n);
    }
    return true;
  };
  return AppendPiece{bytes.size(), stands_at, write_at};
}

std::expected<AppendResult, int> append_piece(const std::string& path, const AppendPiece& piece,
                                              std::optional<uint64_t> offset, mode_t mode) {
  // O_NOFOLLOW: a link at the path could point anywhere. O_NONBLOCK: opening a FIFO planted
  // there must not wait for a reader (it is refused below as not a regular file).
  int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  if (!offset || *offset == 0) flags |= O_CREAT;
  const int fd = open(path.c_str(), flags, mode);
  if (fd < 0) {
    if (errno == ENOENT && !(flags & O_CREAT)) return AppendResult{AppendOutcome::Missing, 0};
    return std::unexpected(errno);
  }
  const auto fail = [fd](int err) {
    close(fd);
    return std::unexpected(err);
  };
  struct stat st{};
  if (fstat(fd, &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) return fail(EINVAL);
  // The lock keeps two writers of one file from interleaving their size check and write.
  if (flock(fd, LOCK_EX) != 0 || fstat(fd, &st) != 0) return fail(errno);
  // This size comes from the second fstat, made under the lock; the first may predate another
  // writer's append.
  const auto size = static_cast<uint64_t>(st.st_size);
  if (offset && size != *offset) {
    // For offset 100 and a 50-byte piece, a 150-byte file with the same bytes is a retry, while a
    // 120-byte file is a mismatch.
    const bool retry = size > *offset && size - *offset >= piece.length && piece.stands_at(fd, *offset);
    close(fd);
    return AppendResult{retry ? AppendOutcome::AlreadyThere : AppendOutcome::Mismatch, size};
  }
  if (!piece.write_at(fd, size)) {
    // Saved first, because ftruncate and close may overwrite errno.
    const int err = errno;
    (void)ftruncate(fd, static_cast<off_t>(size));
    return fail(err);
  }
  // Closing also releases the lock. fail isn't used here, as it would close the descriptor twice.
  if (close(fd) != 0) return std::unexpected(errno);
  return AppendResult{AppendOutcome::Appended, size};
}

}  // namespace qm
