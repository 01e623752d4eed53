/*
 * Lists the image files of a folder and hashes them in parallel into one JSON list. Workers decode
 * and read metadata, while a second step receives their results in listing order, builds the list
 * and reports progress. One undecodable picture is logged and left out, but a file whose metadata
 * cannot be read ends the scan with an error. A process-wide flag lets another thread cancel, and
 * a cancelled scan returns an error instead of a partial list.
 */
#include "commands/dedup/folder_scan.h"

#include <dirent.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "commands/dedup/dhash.h"
#include "image/image_files.h"
#include "ipc/record_write.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "lib/result.h"

namespace qm::dedup {

namespace {

// Shared by all scans and atomic because it is set from another thread than the one scanning.
std::atomic<bool> g_cancel{false};


// What a worker finds out about one file.
struct Hashed {
  std::expected<Dhash, AppError> hash;
  // Stays 0 when the hash failed, since the metadata is then not read.
  int stat_errno = 0;
  struct stat st {};
};

}  // namespace

void cancel_scans() { g_cancel = true; }

int stat_path(const std::string& path, struct stat& st) {
  // c_str() would end at an embedded zero byte and stat would look at a different, shorter path.
  if (path.find('\0') != std::string::npos) return EINVAL;
  return stat(path.c_str(), &st) == 0 ? 0 : errno;
}

// A time 1.5 s before the epoch is stored as -2 s plus 500000000 ns and gives -2000 + 500 = -1500.
int64_t modified_ms(const struct stat& st) {
  // tv_nsec is never negative, so the sum counts down from a negative tv_sec correctly.
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

std::expected<std::vector<Entry>, AppError> list_image_files(const std::string& dir) {
  DirHandle d(dir.find('\0') == std::string::npos ? opendir(dir.c_str()) : nullptr);
  if (!d) {
    const int err = dir.find('\0') == std::string::npos ? errno : EINVAL;
    return std::unexpected(
        app_error_with_params("DEDUP.READ_FAILED", "读取目录失败: " + os_error_text(err), "path", dir));
  }
  std::vector<Entry> out;
  for (;;) {
    // readdir returns null both at the end and on an error; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    const dirent* e = readdir(d.get());
    if (!e) {
      if (errno != 0) return std::unexpected(app_error_new("DEDUP.READ_FAILED", "读取目录项失败: " + os_error_text(errno)));
      return out;
    }
    const std::string_view raw = e->d_name;
    if (raw == "." || raw == "..") continue;
    std::string name = to_valid_utf8(raw);
    if (!is_image_ext(name)) continue;
    std::string path = join_path(dir, raw);
    struct stat st {};
    // Entries that vanish or cannot be examined are skipped without an error. stat follows links,
    // so a link to a regular image file is listed.
    if (stat_path(path, st) != 0 || !S_ISREG(st.st_mode)) continue;
    out.push_back(Entry{std::string(raw), std::move(name), std::move(path), st});
  }
}

std::expected<json, AppError> analyze_dir(const std::string& dir, const ScanProgress& progress, unsigned threads) {
  // Clears a cancel left from earlier, which would otherwise end this scan as well.
  g_cancel = false;
  struct stat st {};
  // A missing path or one that is not a folder gives an empty list, not a failure.
  if (stat_path(dir, st) != 0 || !S_ISDIR(st.st_mode)) return json::array();
  auto entries = TRY(list_image_files(dir));
  const auto total = static_cast<uint32_t>(entries.size());

  json out = json::array();
  std::optional<AppError> failure;
  const auto work = [&](size_t i) {
    const Entry& e = entries[i];
    Hashed h{dhash_file(e.path)};
    // Read again after decoding, so the size and time reported are newer than those from the
    // listing.
    if (h.hash) h.stat_errno = stat_path(e.path, h.st);
    return h;
  };
  const auto take = [&](size_t i, Hashed& h) {
    const Entry& e = entries[i];
    if (!h.hash) {
      const AppError& err = h.hash.error();
      const std::string line = "dedup.analyze_dir: " + e.name + ": " + err.code + ": " + err.detail + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
    } else if (h.stat_errno != 0) {
      failure = app_error_new("DEDUP.READ_FAILED", "读取文件信息失败: " + os_error_text(h.stat_errno));
      return false;
    } else {
      out.push_back(rec::to_json_of(DedupImage{e.name, to_valid_utf8(e.path), static_cast<uint64_t>(h.st.st_size),
                                               modified_ms(h.st), h.hash->width, h.hash->height,
                                               std::move(h.hash->hex)}));
    }
    // Skipped pictures count too, so a finished scan always reaches done = total.
    progress(static_cast<uint32_t>(i + 1), total, e.name);
    return true;
  };
  switch (run_in_order(entries.size(), threads, work, take, &g_cancel)) {
    case OrderedOutcome::Finished: return out;
    // take returns false only after setting failure, so the optional holds a value here.
    case OrderedOutcome::Stopped: return std::unexpected(*failure);
    case OrderedOutcome::Cancelled: break;
  }
  return std::unexpected(app_error_new("DEDUP.CANCELLED", "分析已中止"));
}

}  // namespace qm::dedup
