/*
 * Changes single rows of video_files and hands back the row as the database now holds it. The four
 * updates share one path: bind key and values, run, ask db.changes() whether a row matched, then
 * select the row again through kFileSelect and read_one. Update and re-read are separate
 * statements with no transaction here, so the caller's lock is what keeps them together. The path
 * lookup at the end writes nothing and compares paths in memory, not in SQL.
 */
#include "db/repo/video_file_update.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "lib/app_error.h"
#include "platform/paths.h"

namespace qm {

namespace {

// Filled during static initialisation, from a list that video_file_columns() builds on demand. The
// trailing space lets callers append their WHERE directly.
const std::string kFileSelect = "SELECT " + video_file_columns() + " FROM video_files ";

// Reads the one row a started statement found, or none.
[[nodiscard]] Result<std::optional<VideoFile>> read_one(Stmt& st) {
  auto row = TRY(st.step());
  if (!row) return std::optional<VideoFile>();
  auto f = TRY(video_file_from_row(st));
  return std::optional(std::move(f));
}

[[nodiscard]] Result<std::optional<VideoFile>> load_by_id(Sqlite& db, int64_t id) {
  auto st = TRY(db.prepare(kFileSelect + "WHERE id=?1"));
  st.bind(1, id);
  return read_one(st);
}

// One column a patch writes, with the value to bind.
struct Term {
  // Goes into the SQL text unescaped, and the pointed-to text is not copied: pass string literals
  // only, never input.
  const char* column;
  std::function<void(Stmt&, int)> bind;
};

// Presence decides, not content: a patch holding an empty string still yields a term and stores
// the empty text. The lambda owns a copy of the value, which lives as long as terms does.
template <class T>
void add(std::vector<Term>& terms, const char* column, const std::optional<T>& v) {
  if (v) terms.push_back({column, [value = *v](Stmt& st, int i) { st.bind(i, value); }});
}

std::string to_slashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

}  // namespace

Result<std::optional<VideoFile>> load_video_file(Sqlite& db, const std::string& video_id,
                                                 int64_t seq_index) {
  auto st = TRY(db.prepare(kFileSelect + "WHERE video_id=?1 AND seq_index=?2"));
  st.bind(1, video_id).bind(2, seq_index);
  return read_one(st);
}

Result<std::optional<VideoFile>> video_file_patch_sql(Sqlite& db, const std::string& video_id,
                                                      int64_t seq_index,
                                                      const VideoFilePatch& p) {
  std::vector<Term> terms;
  add(terms, "size_bytes", p.size_bytes);
  add(terms, "hash", p.hash);
  add(terms, "hash_ms", p.hash_ms);
  add(terms, "creation_time", p.creation_time);
  add(terms, "modified_ms", p.modified_ms);
  add(terms, "file_created_ms", p.file_created_ms);
  add(terms, "location", p.location);
  add(terms, "embedded_location", p.embedded_location);
  add(terms, "duration", p.duration);
  add(terms, "bitrate", p.bitrate);
  add(terms, "width", p.width);
  add(terms, "height", p.height);
  add(terms, "codec", p.codec);
  add(terms, "container", p.container);
  add(terms, "suggested_processing", p.suggested_processing);
  add(terms, "actual_processing", p.actual_processing);
  add(terms, "origin_filepath", p.origin_filepath);
  add(terms, "in_case_file_name", p.in_case_file_name);
  add(terms, "transcoded_path", p.transcoded_path);
  add(terms, "transcoded_ms", p.transcoded_ms);
  // With no terms the SET list would be empty, which is not valid SQL, so an empty patch becomes a
  // plain read.
  if (terms.empty()) return load_video_file(db, video_id, seq_index);

  std::string sql = "UPDATE video_files SET ";
  for (size_t i = 0; i < terms.size(); ++i) {
    if (i) sql += ',';
    // ?1 and ?2 belong to the key, so term i takes number i + 3, here and in the bind loop below.
    // A patch with only hash and width gives SET hash=?3,width=?4.
    sql += std::string(terms[i].column) + "=?" + std::to_string(i + 3);
  }
  sql += " WHERE video_id=?1 AND seq_index=?2";
  auto st = TRY(db.prepare(sql));
  st.bind(1, video_id).bind(2, seq_index);
  for (size_t i = 0; i < terms.size(); ++i) terms[i].bind(st, static_cast<int>(i) + 3);
  TRY(st.run());
  // SQLite counts rows the WHERE matched even if their values stay the same, so zero means there
  // is no such file, not that nothing differed. Ask before another statement writes.
  if (db.changes() == 0) return std::optional<VideoFile>();
  return load_video_file(db, video_id, seq_index);
}

Result<std::optional<VideoFile>> video_file_set_transcoded(
    Sqlite& db, const std::string& video_id, int64_t seq_index, const std::string& path, std::optional<int64_t> ms) {
  auto st = TRY(db.prepare("UPDATE video_files SET transcoded_path=?3,transcoded_ms=?4 WHERE video_id=?1 AND seq_index=?2"));
  st.bind(1, video_id).bind(2, seq_index).bind(3, path).bind(4, ms);
  TRY(st.run());
  if (db.changes() == 0) return std::optional<VideoFile>();
  return load_video_file(db, video_id, seq_index);
}

Result<std::optional<VideoFile>> video_file_patch_by_id(Sqlite& db, int64_t file_id,
                                                        const VideoFile& f) {
  // The numbers here and in the bind chain must move together; modified_ms is ?20, apart from the
  // other times. Every listed column is written, so a field left empty in the record replaces the
  // stored value.
  auto st = TRY(db.prepare(
      "UPDATE video_files SET file_name=?2,size_bytes=?3,hash=?4,hash_ms=?5,creation_time=?6,file_created_ms=?7,"
      "location=?8,embedded_location=?9,duration=?10,bitrate=?11,width=?12,height=?13,codec=?14,container=?15,"
      "suggested_processing=?16,actual_processing=?17,origin_filepath=?18,in_case_file_name=?19,modified_ms=?20,"
      "transcoded_path=?21,transcoded_ms=?22 WHERE id=?1"));
  st.bind(1, file_id)
      .bind(2, f.file_name)
      .bind(3, f.size_bytes)
      .bind(4, f.hash)
      .bind(5, f.hash_ms)
      .bind(6, f.creation_time)
      .bind(7, f.file_created_ms)
      .bind(8, f.location)
      .bind(9, f.embedded_location)
      .bind(10, f.duration)
      .bind(11, f.bitrate)
      .bind(12, f.width)
      .bind(13, f.height)
      .bind(14, f.codec)
      .bind(15, f.container)
      .bind(16, f.suggested_processing)
      .bind(17, f.actual_processing)
      .bind(18, f.origin_filepath)
      .bind(19, f.in_case_file_name)
      .bind(20, f.modified_ms)
      .bind(21, f.transcoded_path)
      .bind(22, f.transcoded_ms);
  TRY(st.run());
  if (db.changes() == 0) return std::optional<VideoFile>();
  auto back = load_by_id(db, file_id);
  // The update matched a row, so finding none now is an error, unlike the none that stands for an
  // unknown id. A database error in back passes through unchanged.
  if (back && !*back) return fail_uncoded(std::string("Query returned no rows"));
  return back;
}

Result<std::optional<VideoFile>> video_file_relocate(Sqlite& db, const std::string& video_id,
                                                     int64_t seq_index, const Relocation& to) {
  const std::string name = to_valid_utf8(last_component(to.new_path).value_or(to.new_path));
  // in_case_file_name must be emptied along with the move: in a copying case effective_video_path
  // prefers the copy, and the row would go on resolving to the old file.
  auto st = TRY(db.prepare(
      "UPDATE video_files\n"
      "             SET file_name=?3, hash=?4, hash_ms=?5, size_bytes=?6,\n"
      "                 file_created_ms=?7, modified_ms=?8,\n"
      "                 origin_filepath=?9, in_case_file_name=''\n"
      "             WHERE video_id=?1 AND seq_index=?2"));
  st.bind(1, video_id)
      .bind(2, seq_index)
      .bind(3, name)
      .bind(4, to.new_hash)
      .bind(5, now_ms())
      .bind(6, to.new_size_bytes)
      .bind(7, to.new_created_ms)
      .bind(8, to.new_modified_ms)
      .bind(9, to.new_path);
  TRY(st.run());
  if (db.changes() == 0) return std::optional<VideoFile>();
  auto back = load_video_file(db, video_id, seq_index);
  if (back && !*back) return fail_uncoded(std::string("Query returned no rows"));
  return back;
}

Result<std::optional<int64_t>> video_file_id_by_path(Sqlite& db, const std::string& case_dir,
                                                     const std::string& path) {
  // Stays false when the query fails, case_info has no row or the value is not an integer, NULL
  // included; the lookup then goes by origin_filepath alone.
  bool copies = false;
  if (auto st = db.prepare("SELECT copy_videos_to_case FROM case_info LIMIT 1")) {
    if (auto row = st->step(); row && *row && st->column_type(0) == SQLITE_INTEGER) copies = *st->opt_int(0) != 0;
  }
  std::string originals = originals_dir(case_dir);
  while (!originals.empty() && (originals.back() == '/' || originals.back() == '\\')) originals.pop_back();
  originals = to_valid_utf8(originals);
  const std::string target = to_slashes(path);

  auto st = TRY(db.prepare("SELECT id, origin_filepath, in_case_file_name FROM video_files"));
  for (;;) {
    auto row = TRY(st.step());
    if (!row) return std::optional<int64_t>();
    auto id = TRY(st.get_int(0));
    auto origin = TRY(st.get_text(1));
    auto in_case = TRY(st.get_text(2));
    // A row has one usable path: once a copy is in use, its origin no longer matches. With
    // originals D:\case\videos and in_case a.mp4 the candidate D:\case\videos/a.mp4 becomes
    // D:/case/videos/a.mp4 and equals a path given with either slash. Letter case still counts.
    const std::string candidate = copies && !in_case.empty() ? originals + "/" + in_case : origin;
    if (to_slashes(candidate) == target) return std::optional(id);
  }
}

}  // namespace qm
