/*
 * Keeps one annotation text per shot and sets the focus and featured fields of shot rows. The text
 * is stored and returned as it is, with only its size checked on writing. The two project-wide
 * reads share one join, and the two shot updates share one helper that turns an unknown id into an
 * error.
 */
#include "db/repo/annotation_repo.h"

#include "db/row_reader.h"
#include "lib/app_error.h"

namespace qm {

namespace {

// Leads from each annotation through its shot and file to the video that names the project. The
// joins are inner, so an annotation missing one of these links is left out, and callers bind the
// project id as ?1.
constexpr const char* kProjectShotsJoin =
    " FROM shot_annotations a JOIN shots s ON s.id = a.shot_id JOIN video_files vf ON vf.id = s.file_id "
    "JOIN videos v ON v.id = vf.video_id WHERE v.project_id = ?1";

//! Runs a write on one shot by id; when it changed no row, the failed write of the marks' commands
//! with the text "SHOT.NOT_FOUND".
Result<void> update_shot(Sqlite& db, Stmt& st) {
  TRY(st.run());
  // SQLite counts matched rows even when the new values equal the old, so 0 means that no shot has
  // this id.
  if (db.changes() == 0) return fail_coded("DB.WRITE_FAILED", "SHOT.NOT_FOUND");
  return {};
}

}  // namespace

Result<std::optional<StoredAnnotation>> load_annotation(Sqlite& db, int64_t shot_id) {
  auto st = TRY(db.prepare("SELECT items, updated_ms FROM shot_annotations WHERE shot_id=?1"));
  st.bind(1, shot_id);
  auto row = TRY(st.step());
  // A shot without an annotation row gives an empty optional, not an error.
  if (!row) return std::optional<StoredAnnotation>();
  RowReader r(st);
  StoredAnnotation a{.shot_id = shot_id, .text = r.text(0), .updated_ms = r.integer(1)};
  TRY(r.status());
  return std::optional(std::move(a));
}

Result<void> store_annotation(Sqlite& db, int64_t shot_id, const std::string& text) {
  if (text.size() > kAnnotationMaxBytes) {
    return fail_coded("ANNOTATION.TOO_LARGE", "标注数据 " + std::to_string(text.size() / 1024) + " KB，超过 256 KB 上限");
  }
  // A later save of the same shot replaces the text and updated_ms but keeps created_ms; on the
  // first save both times take ?3.
  auto st = TRY(db.prepare(
      "INSERT INTO shot_annotations (shot_id, items, created_ms, updated_ms) VALUES (?1, ?2, ?3, ?3) "
      "ON CONFLICT(shot_id) DO UPDATE SET items=excluded.items, updated_ms=excluded.updated_ms"));
  st.bind(1, shot_id).bind(2, text).bind(3, now_ms());
  TRY(st.run());
  return {};
}

Result<std::vector<StoredAnnotation>> project_annotations(Sqlite& db, std::string_view project_id) {
  auto st = TRY(db.prepare(std::string("SELECT a.shot_id, a.items") + kProjectShotsJoin));
  st.bind(1, project_id);
  std::vector<StoredAnnotation> out;
  TRY(st.each([&](Stmt& row) -> DbResult {
    RowReader r(row);
    // updated_ms is not selected here and keeps its default.
    StoredAnnotation a{.shot_id = r.integer(0), .text = r.text(1)};
    TRY(r.status());
    out.push_back(std::move(a));
    return {};
  }));
  return out;
}

Result<std::vector<int64_t>> annotated_shot_ids(Sqlite& db, std::string_view project_id) {
  auto st = TRY(db.prepare(std::string("SELECT a.shot_id") + kProjectShotsJoin));
  st.bind(1, project_id);
  std::vector<int64_t> out;
  TRY(st.each([&](Stmt& row) -> DbResult {
    auto id = TRY(row.get_int(0));
    out.push_back(id);
    return {};
  }));
  return out;
}

Result<void> shot_set_focus(Sqlite& db, int64_t shot_id, std::string_view purpose,
                            std::string_view note) {
  auto st = TRY(db.prepare("UPDATE shots SET focus_purpose=?1, focus_note=?2, updated_ms=?3 WHERE id=?4"));
  st.bind(1, purpose).bind(2, note).bind(3, now_ms()).bind(4, shot_id);
  return update_shot(db, st);
}

Result<void> shot_set_featured(Sqlite& db, int64_t shot_id, bool featured) {
  auto st = TRY(db.prepare("UPDATE shots SET featured=?1, updated_ms=?2 WHERE id=?3"));
  st.bind(1, featured ? int64_t{1} : int64_t{0}).bind(2, now_ms()).bind(3, shot_id);
  return update_shot(db, st);
}

}  // namespace qm
