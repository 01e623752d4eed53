/*
 * Measures shots' image files on disk and reports the results as JSON rows. Both jobs load their
 * rows through `with_open_case` and touch the files only after it has returned, so slow disk reads
 * do not hold up the connection. `shots_meta_stream_settle` takes the finished outcome of the
 * metadata job, emits its rows in batches and replaces them with null. An image that is missing or
 * unreadable does not fail a job: its row has empty fields, or is left out of the preview list.
 */
#include "commands/db/shot_meta.h"

#include <sys/stat.h>

#include <cstdio>

#include "commands/db/shot_codec.h"
#include "commands/db/shot_commands.h"
#include "image/file_size.h"
#include "db/case_db.h"
#include "db/repo/project_repo.h"
#include "db/repo/shot_repo.h"
#include "ipc/job.h"
#include "ipc/app_state.h"
#include "ipc/record_write.h"

namespace qm {

namespace {

json shot_meta(const Shot& shot, const std::string& case_dir, const std::string& shots_dir) {
  ShotMeta meta{shot.id, shot.file_id, shot.name, shot.time_secs, shot.created_ms};
  // The stored path first; a drive path from another system is not tried. Then the file named
  // after the shot in the raw folder, whether or not it exists.
  std::string path;
  struct stat st{};
  bool exists = false;
  // A colon anywhere rules the stored path out, so `C:/a/b.png` goes straight to the raw folder.
  if (!shot.rel_path.empty() && shot.rel_path.find(':') == std::string::npos) {
    path = resolve_case_path(case_dir, shot.rel_path);
    exists = ::stat(path.c_str(), &st) == 0;
  }
  if (!exists) {
    // `path` and `st` are overwritten together, so the size and dimensions below describe the same
    // file.
    path = resolve_case_path(case_dir, shots_dir + "/raw/" + shot.name);
    exists = ::stat(path.c_str(), &st) == 0;
  }
  meta.file_exists = exists;
  if (exists) {
    meta.size = static_cast<uint64_t>(st.st_size);
    if (auto dims = image::image_size_of_file(path)) {
      meta.width = dims->width;
      meta.height = dims->height;
    }
  }
  return rec::to_json_of(meta);
}

// A duration with its unit, as the trace line shows it.
std::string duration_text(std::chrono::steady_clock::duration d) {
  // The unit is the largest that keeps the figure at 1 or more: 999 ns gives `999ns`, 1500 ns
  // gives `1.500µs` and 2500000 ns gives `2.500ms`.
  const double ns = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
  char buf[48];
  if (ns < 1e3) {
    std::snprintf(buf, sizeof buf, "%.0fns", ns);
  } else if (ns < 1e6) {
    std::snprintf(buf, sizeof buf, "%.3fµs", ns / 1e3);
  } else if (ns < 1e9) {
    std::snprintf(buf, sizeof buf, "%.3fms", ns / 1e6);
  } else {
    std::snprintf(buf, sizeof buf, "%.3fs", ns / 1e9);
  }
  return buf;
}

}  // namespace

CmdResult job_shots_meta(CallCtx& ctx, const Args& args) {
  const std::string& project_id = args.text("project_id");
  auto folders = TRY(begin_shot_job(ctx, project_id));
  auto shots = TRY(with_open_case(*ctx.app.case_db, [&](Sqlite& db) { return load_project_shots(db, project_id); }));
  json rows = json::array();
  // Refers to the array inside `rows`, so it can be reserved and filled in place; `rows` must not
  // be reassigned while it is in use.
  auto& list = rows.get_ref<json::array_t&>();
  list.reserve(shots.size());
  for (const Shot& s : shots) list.push_back(shot_meta(s, folders.case_dir, folders.shots_dir));
  return rows;
}

void shots_meta_stream_settle(App& app, CmdResult& outcome, std::chrono::steady_clock::time_point handed_over) {
  if (!outcome) return;
  const SteadyClock& clock = *app.case_db->clock;
  const auto arrived = clock.now();
  // Refers into `*outcome`, so the outcome may be set to null only after the last use of `rows`,
  // in the trace line.
  const auto& rows = outcome->get_ref<const json::array_t&>();
  // With 120 rows the batches are 0–50, 50–100 and 100–120, then the done event carries 120. An
  // empty list sends no batch, only done with 0.
  for (size_t i = 0; i < rows.size(); i += kShotsMetaBatch) {
    const size_t end = std::min(rows.size(), i + kShotsMetaBatch);
    app.host->emit(kShotsMetaDataEvent, json(json::array_t(rows.begin() + static_cast<std::ptrdiff_t>(i),
                                                           rows.begin() + static_cast<std::ptrdiff_t>(end))));
  }
  app.host->emit(kShotsMetaDoneEvent, json(rows.size()));
  const auto done = clock.now();
  std::fprintf(stderr, "[shots_meta_stream] n=%zu compute=%s emit=%s total=%s\n", rows.size(),
               duration_text(arrived - handed_over).c_str(), duration_text(done - arrived).c_str(),
               duration_text(done - handed_over).c_str());
  *outcome = json(nullptr);
}

CmdResult job_shots_preview_dims(CallCtx& ctx, const Args& args) {
  // Logged here because this job needs no shot folder and so does not go through `begin_shot_job`.
  if (ctx.enqueued) log_queue_time(*ctx.app.case_db, *ctx.enqueued);
  CaseDb& case_db = *ctx.app.case_db;
  auto case_dir = TRY(case_db.current_case_dir());
  auto rows = TRY(with_open_case(
      case_db, [&](Sqlite& db) { return load_shot_image_paths(db, args.text("project_id"), false); }));
  json out = json::array();
  for (const ShotImagePaths& row : rows) {
    // The thumbnail first: its proportions are the image's, and it is the smaller file. Each
    // file is read as the format its extension names.
    for (const std::string* candidate : {&row.thumb_rel_path, &row.rel_path}) {
      if (candidate->empty()) continue;
      auto dims = image::image_size_of_file_as_named(resolve_case_path(case_dir, *candidate));
      // A zero width or height counts as unreadable, so the next candidate is tried.
      if (!dims || dims->width == 0 || dims->height == 0) continue;
      out.push_back(rec::to_json_of(ShotPreviewDims{row.id, dims->width, dims->height}));
      // The first readable file settles the shot, which keeps it to one entry.
      break;
    }
  }
  return out;
}

}  // namespace qm
