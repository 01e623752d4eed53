/*
 * Compares two pictures by hash similarity and by file size, and reports both as one JSON record.
 * Both entry points hash the pair first and read the sizes afterwards, so a decoding failure is
 * reported ahead of a metadata failure. The check of a new screenshot first picks its partner from
 * a folder listing and also compares the capture times in the two names.
 */
#include "commands/dedup/compare.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>

#include "commands/dedup/dhash.h"
#include "commands/dedup/folder_scan.h"
#include "ipc/record_write.h"
#include "lib/ordered_work.h"
#include "platform/paths.h"
#include "lib/result.h"

namespace qm::dedup {

namespace {

struct Pair {
  Dhash first, second;
};

// Both hashes, decoded side by side; the first path's failure is the one reported.
[[nodiscard]] std::expected<Pair, AppError> hash_both(const std::string& first, const std::string& second) {
  const std::string* paths[] = {&first, &second};
  std::optional<AppError> failure;
  Pair out;
  // Results are handed over in index order whichever decode ends first, so the first path's
  // failure is the one kept when both fail. Returning false ends the run, and failure then holds
  // the error.
  run_in_order(2, 2, [&](size_t i) { return dhash_file(*paths[i]); },
               [&](size_t i, std::expected<Dhash, AppError>& h) {
                 if (!h) {
                   failure = h.error();
                   return false;
                 }
                 (i == 0 ? out.first : out.second) = std::move(*h);
                 return true;
               });
  if (failure) return std::unexpected(*failure);
  return out;
}

[[nodiscard]] std::expected<uint64_t, AppError> file_size(const std::string& path, const std::string& shown) {
  struct stat st {};
  if (const int err = stat_path(path, st); err != 0) return std::unexpected(dedup_read_error(shown, err));
  return static_cast<uint64_t>(st.st_size);
}

// The guard keeps an empty second file from giving infinity or NaN, which JSON cannot carry; 300
// over 200 bytes gives 1.5.
double ratio(uint64_t a, uint64_t b) { return b == 0 ? 0.0 : static_cast<double>(a) / static_cast<double>(b); }

// Seconds decide, and nanoseconds only break a tie. Equal times give false, so the search below
// keeps the entry it met first.
bool newer(const struct stat& a, const struct stat& b) {
  if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
  return a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

}  // namespace

std::expected<json, AppError> compare_images(const std::string& a, const std::string& b) {
  auto hashes = TRY(hash_both(a, b));
  const auto a_size = TRY(file_size(a, a));
  const auto b_size = TRY(file_size(b, b));
  return rec::to_json_of(
      ImageComparison{dhash_similarity(hashes.first.hex, hashes.second.hex).percent, ratio(a_size, b_size), a_size, b_size});
}

std::expected<json, AppError> dedup_check_new(const std::string& dir, const std::string& new_path) {
  auto entries = TRY(list_image_files(dir));
  // Points into entries, which must therefore stay alive and unchanged until the reply is built.
  const Entry* prev = nullptr;
  for (const Entry& e : entries) {
    // Compared as text, as the page spelled it: another spelling of the same file is another file.
    if (to_valid_utf8(e.path) == new_path) continue;
    if (!prev || newer(e.st, prev->st)) prev = &e;
  }
  if (!prev) return json(nullptr);
  // The cleaned text is for the reply and for errors; the file itself is opened by its raw path,
  // whose bytes may not be valid UTF-8.
  const std::string prev_path = to_valid_utf8(prev->path);

  auto hashes = TRY(hash_both(new_path, prev->path));
  const auto new_size = TRY(file_size(new_path, new_path));
  const auto prev_size = TRY(file_size(prev->path, prev_path));
  const auto t_new = shot_time_from_name(new_path);
  const auto t_prev = shot_time_from_name(prev_path);
  // If either name carries no time, timeSame is false; 12.345 and 12.347 count as the same.
  return rec::to_json_of(NewShotCheck{prev->name, prev_path, dhash_similarity(hashes.first.hex, hashes.second.hex).percent,
                                      ratio(new_size, prev_size),
                                      t_new && t_prev && std::fabs(*t_new - *t_prev) < 0.005});
}

}  // namespace qm::dedup
