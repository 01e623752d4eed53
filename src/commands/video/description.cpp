#include "commands/video/description.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "commands/video/ffmpeg.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "lib/result.h"

namespace qm::video {

namespace {

struct DescriptionKey {
  FfmpegFile ffmpeg;
  std::string file;  // as given: the description names the path it was given
  FileStamp stamp;
  bool operator==(const DescriptionKey&) const = default;
};

struct Kept {
  DescriptionKey key;
  std::string text;
};

std::mutex g_kept_mu;
std::vector<Kept> g_kept;  // guarded by g_kept_mu; the least recently used first

// None when the run cannot be told apart from another: an ffmpeg found on PATH, or a source that
// is not a regular file (a pipe or a device gives other bytes each time with the same stamp).
std::optional<DescriptionKey> key_of(const std::string& ffmpeg, const std::string& file) {
  auto exe = ffmpeg_file(ffmpeg);
  if (!exe) return std::nullopt;
  const auto stamp = file_stamp(file);
  if (!stamp || !S_ISREG(stamp->mode)) return std::nullopt;
  return DescriptionKey{std::move(*exe), file, *stamp};
}

std::optional<std::string> kept_text(const DescriptionKey& key) {
  std::lock_guard lock(g_kept_mu);
  const auto it = std::find_if(g_kept.begin(), g_kept.end(), [&](const Kept& k) { return k.key == key; });
  if (it == g_kept.end()) return std::nullopt;
  std::rotate(it, it + 1, g_kept.end());
  return g_kept.back().text;
}

void keep(const DescriptionKey& key, const std::string& text) {
  std::lock_guard lock(g_kept_mu);
  // The description of an earlier state of the file is of no more use, and another thread may
  // have described this one meanwhile.
  std::erase_if(g_kept, [&](const Kept& k) { return k.key.ffmpeg == key.ffmpeg && k.key.file == key.file; });
  if (g_kept.size() >= kKeptDescriptions) g_kept.erase(g_kept.begin());
  g_kept.push_back({key, text});
}

}  // namespace

std::expected<std::string, int> describe_input(const std::string& ffmpeg, const std::string& file) {
  // ffmpeg would wait for ever on a pipe without a writer.
  if (is_special_file(file)) return std::unexpected(kNotRegularFile);
  const auto key = key_of(ffmpeg, file);
  if (key) {
    if (auto text = kept_text(*key)) return std::move(*text);
  }
  auto run = TRY(run_child(ffmpeg, {"-hide_banner", "-i", file}, ffmpeg_run_deadline()));
  // A source written while ffmpeg read it (a recording still growing) may be described
  // part-way, and so may one read by an ffmpeg that was being replaced: such a run is not kept.
  if (key && key_of(ffmpeg, file) == key) keep(*key, run.err);
  return std::move(run.err);
}

}  // namespace qm::video
