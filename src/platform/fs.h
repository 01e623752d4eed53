#pragma once
// Small file-system primitives shared by every module: whole-file writes that never leave a
// half-written file, log appends that never follow a link, and the OS error text form.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qm {

//! An open directory stream, closed when the handle goes.
struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

//! An open file descriptor, closed when the handle goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : m_fd(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : m_fd(std::exchange(o.m_fd, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(std::exchange(o.m_fd, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }
  int get() const { return m_fd; }
  int release() { return std::exchange(m_fd, -1); }
  void reset(int fd = -1);

 private:
  int m_fd = -1;
};

//! The failure open_regular_file gives for what is neither a regular file nor a folder (a pipe,
//! a device, a socket). Beyond every errno value; os_error_text calls it "not a regular file".
inline constexpr int kNotRegularFile = 0x10000;

//! The system's message for errno value err followed by " (os error N)".
std::string os_error_text(int err);
//! Opens a file for reading, links followed, only when it is a regular file: every reader of a
//! path it was given opens it here. The open cannot wait (a pipe without a writer would hold
//! the caller for ever): it is made non-blocking and turned back to blocking once the file is
//! known to be regular. A folder fails with EISDIR, a pipe, device or socket with
//! kNotRegularFile, anything else with the errno of the open; st receives the file's status.
[[nodiscard]] std::expected<UniqueFd, int> open_regular_file(const std::string& path, struct stat* st = nullptr);
//! True when something lies at path (links followed) that is neither a regular file nor a
//! folder. A program handed such a path (ffmpeg, the database library) may wait on it for ever,
//! so it is refused before the program starts; a missing path is left to the program.
bool is_special_file(const std::string& path);
//! Creates a folder with every missing ancestor (mode 0755 & umask); an existing folder is
//! success. Returns the errno of the failure.
[[nodiscard]] std::expected<void, int> create_dir_all(const std::string& path);
//! Writes bytes to a fresh temporary file in the target's folder and renames it over the
//! target, so a failure leaves any old file whole. Returns the errno of the failure.
[[nodiscard]] std::expected<void, int> write_file_atomic(const std::string& path,
                                                         std::string_view bytes);
//! Creates a fresh hidden temporary file ".qm-<hex>.tmp" (read-write, 0644) in path's folder and
//! sets tmp to its name; -1 with errno on failure. Temporary files of writes that never finished
//! (a killed process) are removed from that folder first: those older than kStaleTempSecs, at
//! most once every kTempSweepEverySecs per folder and process (sweep_stale_temps).
int create_temp_sibling(const std::string& path, std::string& tmp);
//! Age after which a temporary file of create_temp_sibling is taken for a leftover: no write
//! keeps one that long without writing to it.
inline constexpr int64_t kStaleTempSecs = 3600;
inline constexpr int64_t kTempSweepEverySecs = 600;
//! Removes the regular files named ".qm-*.tmp" directly in dir whose last write is more than
//! kStaleTempSecs before now_secs; links, folders and younger files stay. Returns how many went.
size_t sweep_stale_temps(const std::string& dir, int64_t now_secs);
//! Ends a temporary file: on err 0 syncs, closes and renames tmp over path; on any failure
//! removes tmp. Returns the errno of the first failure, or 0.
int finish_temp(int fd, int err, const std::string& tmp, const std::string& path);
//! Copies the regular file src (open_regular_file) to a fresh temporary file in dst's folder and
//! renames it over dst: a link at dst is replaced, never followed, and a failed copy leaves dst
//! as it was. Returns the number of bytes copied or the errno of the failure.
[[nodiscard]] std::expected<uint64_t, int> copy_file_atomic(const std::string& src, const std::string& dst);
//! Copies everything from one open file to another. Returns the bytes copied or the errno.
[[nodiscard]] std::expected<uint64_t, int> copy_fd(int in_fd, int out_fd);
//! Deletes a folder with everything in it. Links inside are removed, never followed; a path
//! that is itself a link loses only the link; a path that is a plain file is refused (ENOTDIR).
[[nodiscard]] std::expected<void, int> remove_tree(const std::string& path);
//! Writes every byte to a descriptor, retrying interrupted writes; false with errno set.
[[nodiscard]] bool write_all_fd(int fd, std::string_view bytes);
//! Reads a whole regular file (open_regular_file). Returns the errno of the failure.
[[nodiscard]] std::expected<std::string, int> read_file(const std::string& path);
//! Appends one text to a log file, creating it 0600; never follows a link at the path.
bool append_to_log(const std::string& path, std::string_view text);
//! Appends one line (text + "\n") to a file in the private temporary folder; failures ignored.
void append_temp_log(std::string_view file_name, std::string_view line);
//! True when path names a folder (links followed).
bool is_dir(const std::string& path);
//! True when path names a regular file (links followed).
bool is_regular_file(const std::string& path);
//! Unix milliseconds of a (seconds, nanoseconds) file time; times before 1970 read as 0.
uint64_t file_time_ms(int64_t secs, int64_t nanos);
//! Birth time of a file in Unix milliseconds (statx), else 0.
uint64_t file_birth_ms(const std::string& path);

//! One state of whatever lies at a path: which file it is, its type, size and times. A write,
//! a touch, a change of mode or another file at the path gives another stamp.
struct FileStamp {
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint32_t mode = 0;  //!< st_mode: the file type and permission bits
  int64_t size = 0;
  int64_t mtime_sec = 0;
  int64_t mtime_nsec = 0;
  int64_t ctime_sec = 0;
  int64_t ctime_nsec = 0;
  bool operator==(const FileStamp&) const = default;
};
//! The stamp of what lies at path (links followed); none when it cannot be read.
std::optional<FileStamp> file_stamp(const std::string& path);

}  // namespace qm
