#include "commands/db/shot_thumbs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "commands/db/shot_commands.h"
#include "db/case_db.h"
#include "db/repo/case_file_guard.h"
#include "db/repo/project_repo.h"
#include "db/repo/shot_repo.h"
#include "db/repo/shot_write.h"
#include "image/decode.h"
#include "image/format.h"
#include "image/png_encode.h"
#include "image/resize_triangle.h"
#include "ipc/job.h"
#include "ipc/app_state.h"
#include "lib/ordered_work.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace qm {

namespace {

// A stored thumbnail path names a file the backfill may keep: not empty, no drive colon, and
// not one of the old ".thumb" files.
bool usable_thumb(const std::string& stored) {
  if (stored.empty() || stored.find(':') != std::string::npos) return false;
  std::string lower = stored;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return !lower.ends_with(".thumb");
}

std::optional<timespec> mtime_of(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_mtim;
}

bool later(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

struct Plan {
  std::string case_dir;
  std::string thumbs_stored;  // the thumbnail folder as stored text
  std::string thumbs_disk;
};

// Whether a shot needs a new thumbnail: none usable is recorded, its file is gone, or the image
// changed after it was made. Unreadable times keep the thumbnail that is there.
bool needs_thumb(const Plan& plan, const ShotImagePaths& row) {
  if (!usable_thumb(row.thumb_rel_path)) return true;
  const auto thumb = mtime_of(resolve_case_path(plan.case_dir, row.thumb_rel_path));
  if (!thumb) return true;
  const auto image = mtime_of(resolve_case_path(plan.case_dir, row.rel_path));
  return image && later(*image, *thumb);
}

// Writes the bytes under a temporary name in the folder and renames them into place, so no
// reader ever meets a half-written thumbnail and a link at the name is replaced, not followed.
bool write_thumb_file(const std::string& path, const std::string& bytes) {
  std::string tmp;
  const int fd = create_temp_sibling(path, tmp);
  if (fd < 0) return false;
  const bool ok = write_all_fd(fd, bytes) && ::close(fd) == 0 && ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) (void)::unlink(tmp.c_str());
  return ok;
}

// Makes one thumbnail file; its stored path, or none when the row is passed over.
std::optional<std::string> make_thumb(const Plan& plan, const ShotImagePaths& row) {
  if (!needs_thumb(plan, row)) return std::nullopt;
  // The file takes the last component of the shot's name, whatever its extension.
  const std::string_view name = std::string_view(row.name).substr(row.name.find_last_of("/\\") + 1);
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos) return std::nullopt;
  // Decoded as the name's extension says, each row weighed into the thumbnail as it comes.
  const std::string path = resolve_case_path(plan.case_dir, row.rel_path);
  const auto format = image::format_from_extension(path);
  if (!format) return std::nullopt;
  std::string& bytes = image::reused_buffer();
  if (!image::read_image_file(path, bytes)) return std::nullopt;
  TriangleResizer resizer(thumb_size);
  const bool decoded = image::decode_rows(image::as_bytes(bytes), *format, resizer).has_value();
  image::release_reused_buffer();
  if (!decoded) return std::nullopt;
  const auto img = resizer.take();
  if (!img || img->width() == 0 || img->height() == 0) return std::nullopt;
  auto png = encode_png_fast(img->data(), img->width(), img->height(), img->layout().channels);
  if (!png || !write_thumb_file(join_path(plan.thumbs_disk, name), *png)) return std::nullopt;
  return plan.thumbs_stored + "/" + std::string(name);
}

}  // namespace

std::pair<uint32_t, uint32_t> thumb_size(uint32_t width, uint32_t height) {
  if (width <= kThumbWidth) return {width, height};
  const uint64_t h = (uint64_t{height} * kThumbWidth * 2 + width) / (uint64_t{width} * 2);
  return {kThumbWidth, static_cast<uint32_t>(std::max<uint64_t>(h, 1))};
}

CmdResult job_shots_backfill_thumbs(CallCtx& ctx, const Args& args) {
  CaseDb& case_db = *ctx.app.case_db;
  const std::string& project_id = args.text("project_id");
  auto folders = TRY(begin_shot_job(ctx, project_id));
  auto rows = TRY(with_open_case(case_db, [&](Sqlite& db) { return load_shot_image_paths(db, project_id, true); }));
  if (rows.empty()) return json(0);

  Plan plan{std::move(folders.case_dir), std::move(folders.shots_dir), ""};
  while (!plan.thumbs_stored.empty() && plan.thumbs_stored.back() == '/') plan.thumbs_stored.pop_back();
  plan.thumbs_stored = plan.thumbs_stored.empty() ? ".thumbs" : plan.thumbs_stored + "/.thumbs";
  // The folder comes from the database: thumbnails are written only where the case's rules
  // allow, never outside the case or into a folder it keeps.
  auto guard = TRY(with_open_case(case_db, [&](Sqlite& db) { return CaseFileGuard::load(db, plan.case_dir, project_id); }));
  auto thumbs_disk = guard.folder(plan.thumbs_stored);
  if (!thumbs_disk) return fail_text("缩略图目录无效: " + plan.thumbs_stored + " (" + thumbs_disk.error().detail + ")");
  plan.thumbs_disk = std::move(*thumbs_disk);
  if (auto made = create_dir_all(plan.thumbs_disk); !made) {
    return fail_text("创建缩略图目录失败: " + os_error_text(made.error()));
  }

  // Thumbnails are made on every core; each is recorded in shot order, under a hold of the
  // connection lock of its own, as soon as it and those before it are made.
  int64_t count = 0;
  std::optional<AppError> failure;
  run_in_order(
      rows.size(), all_cores(), [&](size_t i) { return make_thumb(plan, rows[i]); },
      [&](size_t i, const std::optional<std::string>& stored) {
        if (!stored) return true;
        const ShotImagePaths& row = rows[i];
        auto recorded =
            with_open_case(case_db, [&](Sqlite& db) { return write_shot_thumb(db, row.rel_path, *stored); });
        if (!recorded) {
          failure = recorded.error();
          return false;
        }
        if (!row.thumb_rel_path.empty() && row.thumb_rel_path != *stored) {
          // The old thumbnail's path comes from the database: removed only as the case's rules
          // allow (another shot may still name that file).
          if (auto old = guard.file(row.thumb_rel_path, {row.id})) (void)::unlink(old->c_str());
        }
        ++count;
        return true;
      });
  if (failure) return fail(*failure);
  return json(count);
}

}  // namespace qm
