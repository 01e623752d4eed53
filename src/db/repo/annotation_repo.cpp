#include "db/repo/annotation_repo.h"

#include "db/row_reader.h"
#include "lib/app_error.h"

namespace qm {

namespace {

using Fail = std::unexpected<std::string>;

constexpr const char* kProjectShotsJoin =
    " FROM shot_annotations a JOIN shots s ON s.id = a.shot_id JOIN video_files vf ON vf.id = s.file_id "
    "JOIN videos v ON v.id = vf.video_id WHERE v.project_id = ?1";

//! Runs a write on one shot by id; "SHOT.NOT_FOUND" when it changed no row.
std::expected<void, std::string> update_shot(Sqlite& db, Stmt& st) {
  if (auto r = st.run(); !r) return Fail(r.error());
  if (db.changes() == 0) return Fail("SHOT.NOT_FOUND");
  return {};
}

}  // namespace

std::expected<std::optional<StoredAnnotation>, std::string> load_annotation(Sqlite& db, int64_t shot_id) {
  auto st = db.prepare("SELECT items, updated_ms FROM shot_annotations WHERE shot_id=?1");
  if (!st) return Fail(st.error());
  st->bind(1, shot_id);
  auto row = st->step();
  if (!row) return Fail(row.error());
  if (!*row) return std::optional<StoredAnnotation>();
  RowReader r(*st);
  StoredAnnotation a{.shot_id = shot_id, .text = r.text(0), .updated_ms = r.integer(1)};
  if (r.error()) return Fail(*r.error());
  return std::optional(std::move(a));
}

std::expected<void, std::string> store_annotation(Sqlite& db, int64_t shot_id, const std::string& text) {
  if (text.size() > kAnnotationMaxBytes) {
    return Fail("ANNOTATION.TOO_LARGE|标注数据 " + std::to_string(text.size() / 1024) + " KB，超过 256 KB 上限");
  }
  auto st = db.prepare(
      "INSERT INTO shot_annotations (shot_id, items, created_ms, updated_ms) VALUES (?1, ?2, ?3, ?3) "
      "ON CONFLICT(shot_id) DO UPDATE SET items=excluded.items, updated_ms=excluded.updated_ms");
  if (!st) return Fail(st.error());
  st->bind(1, shot_id).bind(2, text).bind(3, now_ms());
  if (auto r = st->run(); !r) return Fail(r.error());
  return {};
}

std::expected<std::vector<StoredAnnotation>, std::string> project_annotations(Sqlite& db, std::string_view project_id) {
  auto st = db.prepare(std::string("SELECT a.shot_id, a.items") + kProjectShotsJoin);
  if (!st) return Fail(st.error());
  st->bind(1, project_id);
  std::vector<StoredAnnotation> out;
  auto done = st->each([&](Stmt& row) -> DbResult {
    RowReader r(row);
    StoredAnnotation a{.shot_id = r.integer(0), .text = r.text(1)};
    if (r.error()) return std::unexpected(*r.error());
    out.push_back(std::move(a));
    return {};
  });
  if (!done) return Fail(done.error());
  return out;
}

std::expected<std::vector<int64_t>, std::string> annotated_shot_ids(Sqlite& db, std::string_view project_id) {
  auto st = db.prepare(std::string("SELECT a.shot_id") + kProjectShotsJoin);
  if (!st) return Fail(st.error());
  st->bind(1, project_id);
  std::vector<int64_t> out;
  auto done = st->each([&](Stmt& row) -> DbResult {
    auto id = row.get_int(0);
    if (!id) return std::unexpected(id.error());
    out.push_back(*id);
    return {};
  });
  if (!done) return Fail(done.error());
  return out;
}

std::expected<void, std::string> shot_set_focus(Sqlite& db, int64_t shot_id, std::string_view purpose,
                                                std::string_view note) {
  auto st = db.prepare("UPDATE shots SET focus_purpose=?1, focus_note=?2, updated_ms=?3 WHERE id=?4");
  if (!st) return Fail(st.error());
  st->bind(1, purpose).bind(2, note).bind(3, now_ms()).bind(4, shot_id);
  return update_shot(db, *st);
}

std::expected<void, std::string> shot_set_featured(Sqlite& db, int64_t shot_id, bool featured) {
  auto st = db.prepare("UPDATE shots SET featured=?1, updated_ms=?2 WHERE id=?3");
  if (!st) return Fail(st.error());
  st->bind(1, featured ? int64_t{1} : int64_t{0}).bind(2, now_ms()).bind(3, shot_id);
  return update_shot(db, *st);
}

}  // namespace qm
