/*
 * Reads and writes two kinds of notes, categories keyed by video and trust marks keyed by file.
 * The readers take one project and join through to videos, where the project id is, so a row whose
 * video or file is gone is left out. The setters replace: categories as a whole set, marks one
 * name at a time.
 */
#include "db/repo/video_marks.h"

#include "lib/text.h"
#include "lib/app_error.h"

namespace qm {

Result<std::vector<std::pair<std::string, int64_t>>> video_categories(
    Sqlite& db, const std::string& project_id) {
  auto st = TRY(db.prepare(
      "SELECT vc.video_id, vc.tag_id FROM video_categories vc\n"
      "JOIN videos v ON v.id = vc.video_id\n"
      "WHERE v.project_id = ?1"));
  st.bind(1, project_id);
  std::vector<std::pair<std::string, int64_t>> out;
  TRY(st.each([&](Stmt&) -> DbResult {
    auto video = TRY(st.get_text(0));
    auto tag = TRY(st.get_int(1));
    out.emplace_back(std::move(video), tag);
    return {};
  }));
  return out;
}

DbResult video_categories_set(Sqlite& db, const std::string& video_id, const std::vector<int64_t>& tag_ids) {
  // The commit is reached only when the delete and each insert succeeded. An empty tag_ids leaves
  // just the delete and so clears the video's categories.
  Transaction tx(db);
  if (auto r = tx.begin(); !r) return r;
  {
    auto st = TRY(db.prepare("DELETE FROM video_categories WHERE video_id=?1"));
    st.bind(1, video_id);
    if (auto r = st.run(); !r) return r;
  }
  for (const int64_t tag : tag_ids) {
    // For tags 3, 5, 3 the second 3 is skipped and two rows remain. OR IGNORE does not cover
    // foreign key failures, which still end the call.
    auto st = TRY(db.prepare("INSERT OR IGNORE INTO video_categories (video_id, tag_id) VALUES (?1, ?2)"));
    st.bind(1, video_id).bind(2, tag);
    if (auto r = st.run(); !r) return r;
  }
  return tx.commit();
}

Result<std::vector<std::tuple<int64_t, std::string, std::string>>> video_trust_list(
    Sqlite& db, const std::string& project_id) {
  auto st = TRY(db.prepare(
      "SELECT t.file_id, t.name, t.value FROM video_file_trust t\n"
      "JOIN video_files f ON f.id = t.file_id\n"
      "JOIN videos v ON v.id = f.video_id\n"
      "WHERE v.project_id = ?1\n"
      "ORDER BY t.name"));
  st.bind(1, project_id);
  std::vector<std::tuple<int64_t, std::string, std::string>> out;
  TRY(st.each([&](Stmt&) -> DbResult {
    auto file = TRY(st.get_int(0));
    auto name = TRY(st.get_text(1));
    auto value = TRY(st.get_text(2));
    out.emplace_back(file, std::move(name), std::move(value));
    return {};
  }));
  return out;
}

DbResult video_trust_set(Sqlite& db, int64_t file_id, const std::string& name, const std::string& value) {
  const std::string n(trim_unicode_space(name));
  const std::string v(trim_unicode_space(value));
  // Tested before the value, so an empty name clears the file's marks even when a value is given.
  if (n.empty()) {
    auto st = TRY(db.prepare("DELETE FROM video_file_trust WHERE file_id=?1"));
    st.bind(1, file_id);
    return st.run();
  }
  if (v.empty()) {
    auto st = TRY(db.prepare("DELETE FROM video_file_trust WHERE file_id=?1 AND name=?2"));
    st.bind(1, file_id).bind(2, n);
    return st.run();
  }
  // On conflict created_ms is left alone: a mark set at 1000 and again at 2000 keeps created_ms
  // 1000 and gets updated_ms 2000.
  auto st = TRY(db.prepare(
      "INSERT INTO video_file_trust (file_id, name, value, created_ms, updated_ms)\n"
      "VALUES (?1, ?2, ?3, ?4, ?4)\n"
      "ON CONFLICT(file_id, name) DO UPDATE SET value=excluded.value, updated_ms=excluded.updated_ms"));
  st.bind(1, file_id).bind(2, n).bind(3, v).bind(4, now_ms());
  return st.run();
}

}  // namespace qm
