/*
 * Reads shots and facts about them; nothing here writes. Whole shots are selected with one column
 * list generated from the record description and turned into objects by shot_from_row, so both
 * sides follow the same order of columns. Narrower reads name their own columns and check the
 * reader's status before the values are used. An item's shots are reached through `video_files`
 * and `videos`, so a shot without its file row does not appear in those lists.
 */
#include "db/repo/shot_repo.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "db/record_rows.h"
#include "db/row_reader.h"
#include "lib/text.h"

namespace qm {

namespace {

// Maps every row of a prepared statement; the first failure ends the read.
[[nodiscard]] Result<std::vector<Shot>> map_rows(Stmt& st) {
  // The statement must select the shot columns and have its values bound already. No rows give an
  // empty list, not an error.
  std::vector<Shot> out;
  TRY(st.each([&](Stmt& row) -> DbResult {
    auto shot = TRY(shot_from_row(row));
    out.push_back(std::move(shot));
    return {};
  }));
  return out;
}

// Takes the first column of the first row. The value is read before the reset, which ends the row,
// and a failed read is still returned after it.
[[nodiscard]] Result<int64_t> single_int(Stmt& st) {
  auto row = TRY(st.step());
  if (!row) return fail_uncoded(std::string(kNoRowsText));
  auto n = st.get_int(0);
  st.reset();
  return n;
}

}  // namespace

const std::string& shot_columns() {
  // Built at the first call and kept for the life of the program, so the reference stays valid.
  static const std::string cols = rec::select_list<Shot>("shots");
  return cols;
}

const std::string& shot_columns_aliased() {
  // The joins need the qualified form, since names such as id occur in more than one of their
  // tables.
  static const std::string cols = rec::select_list<Shot>("s");
  return cols;
}

const std::string& project_shots_sql() {
  static const std::string sql = "SELECT " + shot_columns_aliased() +
                                 " FROM shots s JOIN video_files vf ON vf.id = s.file_id JOIN videos v ON v.id = "
                                 "vf.video_id WHERE v.project_id = ?1 ORDER BY s.rel_path ASC";
  return sql;
}

Result<Shot> shot_from_row(const Stmt& st) { return rec::from_row<Shot>(st); }

Result<Shot> get_shot_by_rel_path(Sqlite& db, std::string_view rel_path) {
  auto st = TRY(db.prepare("SELECT " + shot_columns() + " FROM shots WHERE rel_path=?1"));
  // A failed step, an absent row and an unreadable column all get this text with their own reason;
  // a failed prepare is passed on unchanged.
  const auto missing = [&](const std::string& why) {
    return fail_uncoded("截图点位 " + std::string(rel_path) + " 不存在: " + why);
  };
  st.bind(1, rel_path);
  auto row = st.step();
  if (!row) return missing(row.error().detail);
  if (!*row) return missing(kNoRowsText);
  auto shot = shot_from_row(st);
  st.reset();
  if (!shot) return missing(shot.error().detail);
  return shot;
}

Result<std::vector<Shot>> load_project_shots(Sqlite& db, std::string_view project_id) {
  std::vector<Shot> shots;
  {
    auto st = TRY(db.prepare(project_shots_sql()));
    st.bind(1, project_id);
    auto rows = TRY(map_rows(st));
    shots = std::move(rows);
  }
  struct FileFacts {
    std::string video_id;
    int64_t seq = 0;
    double duration = 0;
  };
  // Holds every file in the table, not only the item's, so one read serves all the shots below.
  std::unordered_map<int64_t, FileFacts> files;
  // Per video: (sequence index, duration) in ascending sequence.
  std::unordered_map<std::string, std::vector<std::pair<int64_t, double>>> by_video;
  {
    auto st = TRY(db.prepare("SELECT id, COALESCE(video_id,''), seq_index, COALESCE(duration,0) FROM video_files"));
    TRY(st.each([&](Stmt& row) -> DbResult {
      RowReader r(row);
      const int64_t id = r.integer(0);
      FileFacts f{r.text(1), r.integer(2), r.real(3)};
      TRY(r.status());
      // Uses the video id before the next statement moves the facts away.
      by_video[f.video_id].emplace_back(f.seq, f.duration);
      files.emplace(id, std::move(f));
      return {};
    }));
  }
  // The summing loop stops at the first file that is not earlier, which is right only in ascending
  // order.
  for (auto& [video, seqs] : by_video) std::sort(seqs.begin(), seqs.end());
  for (Shot& s : shots) {
    const auto it = files.find(s.file_id);
    if (it == files.end()) continue;
    s.video_id = it->second.video_id;
    // Sums the files before the shot's own: with durations 60, 30 and 45 at sequence 0, 1 and 2, a
    // shot 10 seconds into the third lies at 60 + 30 + 10 = 100. A missing time or duration counts
    // as 0, and files sharing the shot's sequence number are not added.
    double earlier = 0;
    for (const auto& [seq, duration] : by_video[it->second.video_id]) {
      if (seq >= it->second.seq) break;
      earlier += duration;
    }
    s.logical_time = s.time_secs.value_or(0) + earlier;
  }
  return shots;
}

Result<std::vector<Shot>> load_video_shots(Sqlite& db, std::string_view video_id) {
  // The video id and logical time come from the select list's own subqueries here; they are not
  // worked out again as in load_project_shots.
  auto st = TRY(db.prepare("SELECT " + shot_columns_aliased() +
                       " FROM shots s JOIN video_files vf ON vf.id = s.file_id WHERE vf.video_id = ?1 "
                       "ORDER BY vf.seq_index ASC, s.time_secs ASC"));
  st.bind(1, video_id);
  return map_rows(st);
}

Result<void> ensure_shot_exists(Sqlite& db, int64_t shot_id) {
  auto st = TRY(db.prepare("SELECT COUNT(*) FROM shots WHERE id = ?1"));
  st.bind(1, shot_id);
  auto n = TRY(single_int(st));
  // COUNT gives one row even when nothing matches, so a missing shot shows as 0 and not as an
  // absent row.
  if (n == 0) return fail_coded("SHOT.NOT_FOUND", "截图不存在：" + std::to_string(shot_id));
  return {};
}

Result<std::vector<Shot>> search_shots(Sqlite& db, std::string_view project_id,
                                       std::string_view query) {
  const std::string_view trimmed = trim_unicode_space(query);
  // A query of nothing but spaces takes this way too, and its result is ordered by path instead of
  // by change time.
  if (trimmed.empty()) return load_project_shots(db, project_id);
  // EXISTS keeps a shot with several matching notes to a single row, which a join would repeat.
  // Captions are searched as well, since they share the notes' table.
  auto st = TRY(db.prepare("SELECT " + shot_columns_aliased() +
                       " FROM shots s JOIN video_files vf ON vf.id = s.file_id JOIN videos v ON v.id = vf.video_id "
                       "WHERE v.project_id = ?1 AND (s.name LIKE ?2 ESCAPE '\\' OR EXISTS (SELECT 1 FROM shot_notes n "
                       "WHERE n.shot_id = s.id AND n.body LIKE ?2 ESCAPE '\\')) ORDER BY s.updated_ms DESC"));
  st.bind(1, project_id).bind(2, "%" + like_literal(trimmed) + "%");
  return map_rows(st);
}

Result<int64_t> count_project_shots(Sqlite& db, std::string_view project_id) {
  // Errors are handled by hand and not with TRY, so that each one gets this prefix.
  const auto failed = [](const std::string& why) { return fail_uncoded("查询截图数失败: " + why); };
  auto st = db.prepare(
      "SELECT COUNT(*) FROM shots s JOIN video_files vf ON vf.id = s.file_id JOIN videos v ON v.id = vf.video_id "
      "WHERE v.project_id = ?1");
  if (!st) return failed(st.error().detail);
  st->bind(1, project_id);
  auto n = single_int(*st);
  if (!n) return failed(n.error().detail);
  return *n;
}

Result<std::string> project_screenshot_dir(Sqlite& db, std::string_view project_id) {
  auto st = TRY(db.prepare("SELECT COALESCE(screenshot_dir,'') FROM projects WHERE id=?1"));
  st.bind(1, project_id);
  auto row = TRY(st.step());
  if (!row) return fail_uncoded(std::string(kNoRowsText));
  auto dir = st.get_text(0);
  st.reset();
  return dir;
}

Result<std::vector<ShotImagePaths>> load_shot_image_paths(Sqlite& db, std::string_view project_id,
                                                          bool with_name) {
  // A NULL path or name is left out as well, because comparing NULL with '' does not come out
  // true.
  auto st = TRY(db.prepare(std::string("SELECT s.id, s.rel_path, s.name, COALESCE(s.thumb_rel_path,'') FROM shots s "
                                   "JOIN video_files vf ON vf.id = s.file_id JOIN videos v ON v.id = vf.video_id "
                                   "WHERE v.project_id = ?1 AND s.rel_path<>''") +
                       (with_name ? " AND s.name<>''" : "") + " ORDER BY s.id"));
  st.bind(1, project_id);
  std::vector<ShotImagePaths> out;
  TRY(st.each([&](Stmt& row) -> DbResult {
    RowReader r(row);
    ShotImagePaths p{r.integer(0), r.text(1), r.text(2), r.text(3)};
    TRY(r.status());
    out.push_back(std::move(p));
    return {};
  }));
  return out;
}

Result<std::optional<ShotSource>> load_shot_source(Sqlite& db, int64_t shot_id) {
  // NULLIF turns an empty in-case name into NULL, so COALESCE goes on to the path the file was
  // added from.
  auto st = TRY(db.prepare(
      "SELECT s.id, v.name, COALESCE(NULLIF(vf.in_case_file_name,''), vf.origin_filepath), s.time_secs, vf.hash, "
      "vf.duration, vf.width, vf.height FROM shots s JOIN video_files vf ON vf.id = s.file_id "
      "JOIN videos v ON v.id = vf.video_id WHERE s.id = ?1"));
  st.bind(1, shot_id);
  auto row = TRY(st.step());
  if (!row) return std::optional<ShotSource>();
  RowReader r(st);
  // The values are taken while the row is current; the status is checked only after the reset, so
  // the statement is reset even when a column could not be read.
  ShotSource src{r.integer(0), r.text(1), r.text(2), r.opt_real(3), r.text(4), r.opt_real(5), r.opt_int(6),
                 r.opt_int(7)};
  st.reset();
  TRY(r.status());
  return std::optional(std::move(src));
}

}  // namespace qm
