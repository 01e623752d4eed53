/*
 * Writes the rows of videos and their files and removes the files on disk that those rows leave
 * behind. Storing and removing share one order: paths that hang on doomed rows are read first,
 * since the joins find nothing once the rows are gone; then the rows change; only after that has
 * succeeded are files removed. A failed database write thus leaves the disk untouched. The
 * single-column updates go through set_column, and reordering parks the item's videos on negative
 * places before it hands out the new ones.
 */
#include "db/repo/video_write.h"

#include <unistd.h>

#include <limits>
#include <set>

#include "db/record_rows.h"
#include "db/repo/case_file_guard.h"
#include "lib/app_error.h"
#include "platform/paths.h"

namespace qm {

namespace {

// "?first,?first+1,..." for n parameters.
std::string placeholders(int first, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    // Numbering starts at first so that ?1 stays free for the id: first 2 and n 3 give "?2,?3,?4",
    // while n 0 gives an empty string.
    out += "?" + std::to_string(first + static_cast<int>(i));
  }
  return out;
}

// The image, thumbnail and voice paths of the shots a query selects (three columns).
[[nodiscard]] Result<std::vector<std::string>> shot_paths(Stmt& st) {
  std::vector<std::string> out;
  TRY(st.each([&](Stmt&) -> DbResult {
    for (int c = 0; c < 3; ++c) {
      // Columns without text are skipped, so a row adds between zero and three paths.
      if (auto p = st.opt_text(c); p && !p->empty()) out.push_back(std::move(*p));
    }
    return {};
  }));
  return out;
}

// The first column of every row of a query with one text parameter.
[[nodiscard]] Result<std::vector<std::string>> column_texts(Sqlite& db, const char* sql, const std::string& arg) {
  auto st = TRY(db.prepare(sql));
  st.bind(1, arg);
  std::vector<std::string> out;
  TRY(st.each([&](Stmt&) -> DbResult {
    auto t = TRY(st.get_text(0));
    out.push_back(std::move(t));
    return {};
  }));
  return out;
}

// The statement must use ?1 for the id and ?2 for the value. The id need not be a video's:
// video_reorder passes the item's for its shift.
[[nodiscard]] DbResult run_bound(Sqlite& db, const char* sql, const std::string& id, const auto& value) {
  auto st = TRY(db.prepare(sql));
  st.bind(1, id).bind(2, value);
  return st.run();
}

template <class T>
[[nodiscard]] Result<int64_t> set_column(Sqlite& db, const char* sql, const std::string& id, const T& value) {
  TRY(run_bound(db, sql, id, value));
  // Read straight after the update, because SQLite keeps this count for the latest write on the
  // connection. An unknown id gives 0, not a failure.
  return db.changes();
}

}  // namespace

Result<Video> video_add(Sqlite& db, const std::string& case_dir, const std::string& project_id,
                        const Video& video) {
  // Sequence numbers: a file sent with 0 takes its place in the list.
  std::vector<int64_t> seqs;
  std::set<int64_t> seen;
  for (size_t i = 0; i < video.files.size(); ++i) {
    // Sent numbers 5, 0, 0 become 5, 1, 2, as a 0 takes its index. Sent numbers 1, 0 become 1, 1
    // and fail below, before a row is touched.
    const int64_t s = video.files[i].seq_index != 0 ? video.files[i].seq_index : static_cast<int64_t>(i);
    // Two files under one number would leave only the later one stored.
    if (!seen.insert(s).second) return fail_uncoded("视频文件序号重复: " + std::to_string(s));
    seqs.push_back(s);
  }
  const std::string in_list = placeholders(2, seqs.size());

  // Shots of the files the new list drops lose their files once the change has committed.
  std::vector<std::string> dropped_shot_files;
  // An empty file list skips both this read and the later delete, so the stored files stay.
  if (!seqs.empty()) {
    auto st = TRY(db.prepare(
        "SELECT s.rel_path, s.thumb_rel_path, s.voice_rel_path FROM shots s JOIN video_files vf ON vf.id=s.file_id "
        "WHERE vf.video_id=?1 AND vf.seq_index NOT IN (" + in_list + ")"));
    st.bind(1, video.id);
    for (size_t i = 0; i < seqs.size(); ++i) st.bind(static_cast<int>(i) + 2, seqs[i]);
    auto paths = TRY(shot_paths(st));
    dropped_shot_files = std::move(paths);
  }

  Transaction tx(db);
  TRY(tx.begin());
  const int64_t now = now_ms();

  int64_t sort_seq = video.sort_seq;
  bool exists = false;
  if (auto st = db.prepare("SELECT 1 FROM videos WHERE id=?1")) {
    st->bind(1, video.id);
    auto row = st->step();
    exists = row && *row;
  }
  if (!exists) {
    // A new video ignores the sort_seq it came with and goes behind the last one: places 0, 1 and
    // 4 give 5, and an item without videos gives 0 through COALESCE. An existing video is written
    // with the value sent.
    sort_seq = 0;
    if (auto st = db.prepare("SELECT COALESCE(MAX(sort_seq)+1, 0) FROM videos WHERE project_id=?1")) {
      st->bind(1, project_id);
      if (auto row = st->step(); row && *row) sort_seq = st->opt_int(0).value_or(0);
    }
  }
  {
    static const std::string sql = rec::upsert_sql<Video>("id", {"id", "project_id", "kind"});
    Video row = video;  // its files are written below, row by row
    row.project_id = project_id;
    if (row.kind.empty()) row.kind = "video";
    row.sort_seq = sort_seq;
    if (row.added_ms <= 0) row.added_ms = now;
    auto st = db.prepare(sql);
    if (!st) return std::unexpected(st.error());
    rec::bind_saved(*st, row);
    if (auto r = st->run(); !r) return std::unexpected(r.error());
  }
  // The conflict key is the unique pair of video and sequence number, so a file sent again updates
  // its row in place and keeps the row id its shots refer to.
  static const std::string file_sql =
      rec::upsert_sql<VideoFile>("video_id, seq_index", {"video_id", "seq_index", "created_ms"});
  for (size_t i = 0; i < video.files.size(); ++i) {
    VideoFile f = video.files[i];
    f.video_id = video.id;
    f.seq_index = seqs[i];
    if (f.created_ms <= 0) f.created_ms = now;
    auto st = db.prepare(file_sql);
    if (!st) return std::unexpected(st.error());
    rec::bind_saved(*st, f);
    if (auto r = st->run(); !r) return std::unexpected(r.error());
  }
  if (!seqs.empty()) {
    auto st = TRY(db.prepare("DELETE FROM video_files WHERE video_id=?1 AND seq_index NOT IN (" + in_list + ")"));
    st.bind(1, video.id);
    for (size_t i = 0; i < seqs.size(); ++i) st.bind(static_cast<int>(i) + 2, seqs[i]);
    TRY(st.run());
  }
  TRY(tx.commit());

  remove_left_files(db, case_dir, project_id, dropped_shot_files);

  // Read back rather than answered from the argument, which may lack the resolved sequence
  // numbers, times and place.
  auto stored = TRY(load_video(db, video.id));
  if (!stored) return fail_uncoded("视频保存失败: " + video.id);
  return std::move(*stored);
}

Result<int64_t> video_set_text(Sqlite& db, const std::string& video_id, const std::string& name) {
  return set_column(db, "UPDATE videos SET name=?2 WHERE id=?1", video_id, name);
}

Result<int64_t> video_set_position(Sqlite& db, const std::string& video_id, double position) {
  return set_column(db, "UPDATE videos SET position=?2 WHERE id=?1", video_id, position);
}

Result<int64_t> video_set_done(Sqlite& db, const std::string& video_id, bool done) {
  // The column is an INTEGER, so the flag is bound as int64_t 1 or 0 instead of as a bool.
  return set_column(db, "UPDATE videos SET done=?2 WHERE id=?1", video_id, int64_t{done ? 1 : 0});
}

DbResult video_reorder(Sqlite& db, const std::string& project_id, const std::vector<std::string>& video_ids) {
  Transaction tx(db);
  if (auto r = tx.begin(); !r) return r;
  // Every video of the item first moves below all the places the list will hand out, each
  // by the same amount, so no step can meet a place another video still holds.
  int64_t lo = 0, hi = -1;
  {
    auto st = TRY(db.prepare("SELECT MIN(sort_seq), MAX(sort_seq) FROM videos WHERE project_id=?1"));
    st.bind(1, project_id);
    auto row = TRY(st.step());
    // MIN and MAX give one row even for an item without videos, with NULL in it. Then lo 0 and hi
    // -1 stand, and the shift is skipped.
    if (row && !st.is_null(0)) {
      lo = st.opt_int(0).value_or(0);
      hi = st.opt_int(1).value_or(0);
    }
  }
  if (hi >= lo) {
    // Places 0 to 4 give a shift of 5 + 4 = 9 and land on -9 to -5: below zero and clear of the
    // old range, as UNIQUE(project_id, sort_seq) demands at each row. The wide type is needed
    // because hi - lo alone can exceed int64_t.
    __int128 shift = static_cast<__int128>(hi) - lo + 1;
    if (hi > 0) shift += hi;
    if (static_cast<__int128>(lo) - shift < std::numeric_limits<int64_t>::min()) {
      return fail_uncoded(std::string("视频排序值超出范围"));
    }
    if (auto r = run_bound(db, "UPDATE videos SET sort_seq = sort_seq - ?2 WHERE project_id=?1", project_id,
                           static_cast<int64_t>(shift));
        !r) {
      return r;
    }
  }
  for (size_t i = 0; i < video_ids.size(); ++i) {
    auto st = TRY(db.prepare("UPDATE videos SET sort_seq=?2 WHERE id=?1 AND project_id=?3"));
    // An id listed twice ends at its later place: a, b, a puts b at 1 and a at 2, and 0 stays
    // empty.
    st.bind(1, video_ids[i]).bind(2, static_cast<int64_t>(i)).bind(3, project_id);
    if (auto r = st.run(); !r) return r;
  }
  // Videos the list left out follow the listed ones in their former order.
  auto rest = TRY(column_texts(db, "SELECT id FROM videos WHERE project_id=?1 AND sort_seq < 0 ORDER BY sort_seq",
                           project_id));
  // The ids were read out in full first, so these updates cannot disturb the query. With three ids
  // listed, the remaining videos get 3, 4 and so on.
  for (size_t i = 0; i < rest.size(); ++i) {
    if (auto r = run_bound(db, "UPDATE videos SET sort_seq=?2 WHERE id=?1", (rest)[i],
                           static_cast<int64_t>(video_ids.size() + i));
        !r) {
      return r;
    }
  }
  return tx.commit();
}

DbResult video_remove(Sqlite& db, const std::string& case_dir, const std::string& video_id) {
  auto copies = TRY(column_texts(
      db, "SELECT in_case_file_name FROM video_files WHERE video_id=?1 AND in_case_file_name <> ''", video_id));
  auto item = TRY(column_texts(db, "SELECT project_id FROM videos WHERE id=?1", video_id));
  std::vector<std::string> shot_files;
  {
    auto st = TRY(db.prepare(
        "SELECT s.rel_path, s.thumb_rel_path, s.voice_rel_path FROM shots s JOIN video_files vf ON vf.id = s.file_id "
        "WHERE vf.video_id = ?1 ORDER BY vf.seq_index, s.time_secs"));
    st.bind(1, video_id);
    auto paths = TRY(shot_paths(st));
    shot_files = std::move(paths);
  }
  {
    // One statement is enough: the schema's ON DELETE CASCADE carries it on to the file rows and
    // their shots.
    auto st = TRY(db.prepare("DELETE FROM videos WHERE id=?1"));
    st.bind(1, video_id);
    if (auto r = st.run(); !r) return r;
  }
  // The rows are gone; now the files, each only as the case's rules allow.
  auto guard = CaseFileGuard::load(db, case_dir, item.empty() ? std::string() : item.front());
  // The deletion already stands, so a guard that cannot be loaded leaves the files behind but
  // still answers success.
  if (!guard) return {};
  guard->remove(shot_files);
  for (const auto& name : copies) {
    // A copy that another file row still names stays.
    auto used = db.prepare("SELECT 1 FROM video_files WHERE in_case_file_name=?1 LIMIT 1");
    if (!used) continue;
    used->bind(1, name);
    auto row = used->step();
    // A failed lookup counts as "still in use". The rows of this video are already deleted, so a
    // match here belongs to another one.
    if (!row || *row) continue;
    if (auto copy = guard->original_copy(name)) (void)::unlink(copy->c_str());
  }
  return {};
}

}  // namespace qm
