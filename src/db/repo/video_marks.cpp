#include "db/repo/video_marks.h"

#include "lib/text.h"
#include "lib/app_error.h"

namespace qm {

std::expected<std::vector<std::pair<std::string, int64_t>>, std::string> video_categories(
    Sqlite& db, const std::string& project_id) {
  auto st = db.prepare(
      "SELECT vc.video_id, vc.tag_id FROM video_categories vc\n"
      "JOIN videos v ON v.id = vc.video_id\n"
      "WHERE v.project_id = ?1");
  if (!st) return std::unexpected(st.error());
  st->bind(1, project_id);
  std::vector<std::pair<std::string, int64_t>> out;
  auto done = st->each([&](Stmt&) -> DbResult {
    auto video = st->get_text(0);
    if (!video) return std::unexpected(video.error());
    auto tag = st->get_int(1);
    if (!tag) return std::unexpected(tag.error());
    out.emplace_back(std::move(*video), *tag);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return out;
}

DbResult video_categories_set(Sqlite& db, const std::string& video_id, const std::vector<int64_t>& tag_ids) {
  Transaction tx(db);
  if (auto r = tx.begin(); !r) return r;
  {
    auto st = db.prepare("DELETE FROM video_categories WHERE video_id=?1");
    if (!st) return std::unexpected(st.error());
    st->bind(1, video_id);
    if (auto r = st->run(); !r) return r;
  }
  for (const int64_t tag : tag_ids) {
    auto st = db.prepare("INSERT OR IGNORE INTO video_categories (video_id, tag_id) VALUES (?1, ?2)");
    if (!st) return std::unexpected(st.error());
    st->bind(1, video_id).bind(2, tag);
    if (auto r = st->run(); !r) return r;
  }
  return tx.commit();
}

std::expected<std::vector<std::tuple<int64_t, std::string, std::string>>, std::string> video_trust_list(
    Sqlite& db, const std::string& project_id) {
  auto st = db.prepare(
      "SELECT t.file_id, t.name, t.value FROM video_file_trust t\n"
      "JOIN video_files f ON f.id = t.file_id\n"
      "JOIN videos v ON v.id = f.video_id\n"
      "WHERE v.project_id = ?1\n"
      "ORDER BY t.name");
  if (!st) return std::unexpected(st.error());
  st->bind(1, project_id);
  std::vector<std::tuple<int64_t, std::string, std::string>> out;
  auto done = st->each([&](Stmt&) -> DbResult {
    auto file = st->get_int(0);
    if (!file) return std::unexpected(file.error());
    auto name = st->get_text(1);
    if (!name) return std::unexpected(name.error());
    auto value = st->get_text(2);
    if (!value) return std::unexpected(value.error());
    out.emplace_back(*file, std::move(*name), std::move(*value));
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return out;
}

DbResult video_trust_set(Sqlite& db, int64_t file_id, const std::string& name, const std::string& value) {
  const std::string n(trim_unicode_space(name));
  const std::string v(trim_unicode_space(value));
  if (n.empty()) {
    auto st = db.prepare("DELETE FROM video_file_trust WHERE file_id=?1");
    if (!st) return std::unexpected(st.error());
    st->bind(1, file_id);
    return st->run();
  }
  if (v.empty()) {
    auto st = db.prepare("DELETE FROM video_file_trust WHERE file_id=?1 AND name=?2");
    if (!st) return std::unexpected(st.error());
    st->bind(1, file_id).bind(2, n);
    return st->run();
  }
  auto st = db.prepare(
      "INSERT INTO video_file_trust (file_id, name, value, created_ms, updated_ms)\n"
      "VALUES (?1, ?2, ?3, ?4, ?4)\n"
      "ON CONFLICT(file_id, name) DO UPDATE SET value=excluded.value, updated_ms=excluded.updated_ms");
  if (!st) return std::unexpected(st.error());
  st->bind(1, file_id).bind(2, n).bind(3, v).bind(4, now_ms());
  return st->run();
}

}  // namespace qm
