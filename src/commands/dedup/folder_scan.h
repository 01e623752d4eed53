#pragma once
// The similarity scan of a folder: every image file hashed on all cores, results and progress
// in the folder listing's order, stoppable by one process-wide cancel flag.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "db/record.h"
#include "lib/app_error.h"
#include "lib/ordered_work.h"

namespace qm::dedup {

//! An image file of a scanned folder with its hash.
struct DedupImage {
  std::string name;
  std::string path;
  uint64_t size = 0;
  int64_t modified_ms = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  std::string dhash_hex;
};

}  // namespace qm::dedup

namespace qm::rec {

template <>
struct Record<dedup::DedupImage> {
  using R = dedup::DedupImage;
  static constexpr std::string_view name = "DedupImage";
  static constexpr auto fields =
      std::tuple{field(&R::name, "name"),       field(&R::path, "path", {}, kPath), field(&R::size, "size"),
                 field(&R::modified_ms, "modifiedMs"), field(&R::width, "width"),  field(&R::height, "height"),
                 field(&R::dhash_hex, "dhashHex")};
};

}  // namespace qm::rec

namespace qm::dedup {

//! Sets the cancel flag: every scan running now fails before its next file. The next scan
//! clears it.
void cancel_scans();

//! Called after each file of a scan, skipped files too: done counts from 1.
using ScanProgress = std::function<void(uint32_t done, uint32_t total, const std::string& current)>;

//! Hashes every image file of the folder (not its sub-folders): an array of DedupImage in the
//! listing's order. Not an
//! existing folder: []. A file that cannot be decoded is left out with a line on stderr.
//! Failures: DEDUP.READ_FAILED (listing, entry, a hashed file's metadata), DEDUP.CANCELLED.
[[nodiscard]] std::expected<json, AppError> analyze_dir(const std::string& dir, const ScanProgress& progress,
                                                        unsigned threads = all_cores());

//! One entry of a folder listing: its name as stored and as text, and its joined path.
struct Entry {
  std::string raw_name;
  std::string name;  //!< lossy UTF-8
  std::string path;  //!< the folder as given, "/" unless it ends in "/" or "\", the raw name
  struct stat st {};  //!< as the listing found it
};

//! The entries of a folder, one level, in the order the system lists them, that are regular
//! files (links followed) with an image extension. Failures are DEDUP.READ_FAILED as the scan
//! reports them.
[[nodiscard]] std::expected<std::vector<Entry>, AppError> list_image_files(const std::string& dir);

//! stat(2) of a path from the page or a listing; a path holding a NUL byte is EINVAL (the
//! system would read only the text before it). Returns 0 or the errno.
int stat_path(const std::string& path, struct stat& st);

//! Unix milliseconds of a file's modification time; negative before 1970.
int64_t modified_ms(const struct stat& st);

}  // namespace qm::dedup
