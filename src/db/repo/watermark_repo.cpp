#include "db/repo/watermark_repo.h"

#include "db/record_rows.h"

namespace qm {

namespace {

// The rows of R whose `key` column holds key, in the order `order` (an ORDER BY list).
template <class R>
[[nodiscard]] Result<std::vector<R>> read_rows(Sqlite& db, std::string_view key_column, const std::string& key,
                                               std::string_view order) {
  auto st = TRY(db.prepare("SELECT " + rec::select_list<R>("") + " FROM " + std::string(rec::Record<R>::table) +
                           " WHERE " + std::string(key_column) + "=?1 ORDER BY " + std::string(order)));
  st.bind(1, key);
  std::vector<R> out;
  TRY(st.each([&](Stmt& row) -> DbResult {
    auto item = TRY(rec::from_row<R>(row));
    out.push_back(std::move(item));
    return {};
  }));
  return out;
}

std::string placeholders(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += i ? ",?" : "?";
  return s;
}

// Replaces the owner's rows of T (a list with ids that one owner, a case or an evidence item,
// keeps, saved whole) by items in one transaction: rows the list does not name go; a named row
// of this owner is updated (keeping its created_ms); any other record is inserted with now as
// created_ms: under its own id when no row has it, else (a new record, or an id that belongs to
// another owner, whose row is left alone) under a new id.
template <class T>
[[nodiscard]] DbResult replace_owned(Sqlite& db, std::string_view owner_column, std::string T::*owner_member,
                                     const std::string& owner, const std::vector<T>& items) {
  const std::string table(rec::Record<T>::table);
  const std::string update = rec::update_sql<T>({"id", owner_column}, {"created_ms"});
  const std::string insert = rec::insert_sql<T>("INSERT INTO");
  const int id_param = rec::saved_param<T>("id");

  Transaction tx(db);
  if (auto r = tx.begin(); !r) return r;
  std::vector<int64_t> kept;
  for (const auto& item : items) {
    if (item.id >= 1) kept.push_back(item.id);
  }
  {
    std::string sql = "DELETE FROM " + table + " WHERE " + std::string(owner_column) + "=?1";
    if (!kept.empty()) sql += " AND id NOT IN (" + placeholders(kept.size()) + ")";
    auto st = TRY(db.prepare_once(sql));
    st.bind(1, owner);
    for (size_t i = 0; i < kept.size(); ++i) st.bind(static_cast<int>(i) + 2, kept[i]);
    if (auto r = st.run(); !r) return r;
  }
  const int64_t now = now_ms();
  for (const auto& item : items) {
    T row = item;
    row.*owner_member = owner;
    row.created_ms = now;
    bool with_id = false;
    if (item.id >= 1) {
      auto up = TRY(db.prepare(update));
      rec::bind_saved(up, row);
      if (auto r = up.run(); !r) return r;
      if (db.changes() > 0) continue;
      auto probe = TRY(db.prepare("SELECT 1 FROM " + table + " WHERE id=?1"));
      probe.bind(1, item.id);
      auto taken = TRY(probe.step());
      with_id = !taken;
    }
    auto ins = TRY(db.prepare(insert));
    rec::bind_saved(ins, row);
    if (!with_id) ins.bind(id_param, nullptr);  // the table gives the id
    if (auto r = ins.run(); !r) return r;
  }
  return tx.commit();
}

}  // namespace

Result<std::vector<Watermark>> load_watermarks(Sqlite& db, const std::string& case_id) {
  return read_rows<Watermark>(db, "case_id", case_id, "sort_seq,id");
}

Result<std::vector<ProjectWatermark>> load_project_watermarks(Sqlite& db,
                                                              const std::string& project_id) {
  return read_rows<ProjectWatermark>(db, "project_id", project_id, "watermark_id");
}

Result<std::vector<WatermarkTemplate>> load_watermark_templates(Sqlite& db,
                                                                const std::string& project_id) {
  return read_rows<WatermarkTemplate>(db, "project_id", project_id, "sort_seq,id");
}

Result<std::vector<Watermark>> save_watermarks(Sqlite& db, const std::string& case_id,
                                               const std::vector<Watermark>& items) {
  TRY(replace_owned(db, "case_id", &Watermark::case_id, case_id, items));
  return load_watermarks(db, case_id);
}

Result<std::vector<ProjectWatermark>> save_project_watermarks(
    Sqlite& db, const std::string& project_id, const std::vector<ProjectWatermark>& items) {
  Transaction tx(db);
  TRY(tx.begin());
  {
    auto st = TRY(db.prepare("DELETE FROM project_watermarks WHERE project_id=?1"));
    st.bind(1, project_id);
    TRY(st.run());
  }
  static const std::string insert = rec::insert_sql<ProjectWatermark>("INSERT INTO");
  const int64_t now = now_ms();
  for (const auto& item : items) {
    ProjectWatermark row = item;
    row.project_id = project_id;
    row.updated_ms = now;
    auto st = TRY(db.prepare(insert));
    rec::bind_saved(st, row);
    TRY(st.run());
  }
  TRY(tx.commit());
  return load_project_watermarks(db, project_id);
}

Result<std::vector<WatermarkTemplate>> save_watermark_templates(
    Sqlite& db, const std::string& project_id, const std::vector<WatermarkTemplate>& items) {
  TRY(replace_owned(db, "project_id", &WatermarkTemplate::project_id, project_id, items));
  return load_watermark_templates(db, project_id);
}

}  // namespace qm
