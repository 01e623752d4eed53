#include "db/repo/watermark_repo.h"

#include <array>

#include "db/repo/json_fields.h"
#include "db/row_reader.h"

namespace qm {

namespace {

// Runs a read statement bound with one key and maps each row.
template <class T, class Map>
[[nodiscard]] Result<std::vector<T>> read_rows(Sqlite& db, const char* sql, const std::string& key, Map map) {
  auto st = TRY(db.prepare(sql));
  st.bind(1, key);
  std::vector<T> out;
  TRY(st.each([&](Stmt&) -> DbResult {
    RowReader r(st);
    T item = map(r);
    TRY(r.status());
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

// A list of rows with ids that one owner (a case, an evidence item) keeps, saved whole.
template <class T>
struct OwnedList {
  const char* table;
  const char* owner_col;
  std::vector<std::string> columns;  //!< the value columns, bound from ?first on by bind
  void (*bind)(Stmt&, int first, const T&);
};

// Replaces the owner's rows by items in one transaction: rows the list does not name go;
// a named row of this owner is updated (keeping its created_ms); any other record is
// inserted with now as created_ms: under its own id when no row has it, else (a new record,
// or an id that belongs to another owner, whose row is left alone) under a new id.
template <class T>
[[nodiscard]] DbResult replace_owned(Sqlite& db, const OwnedList<T>& list, const std::string& owner, const std::vector<T>& items) {
  const std::string table = list.table;
  const std::string owner_col = list.owner_col;
  const int n = static_cast<int>(list.columns.size());
  std::string sets, cols, values;
  for (int i = 0; i < n; ++i) {
    const std::string& c = list.columns[static_cast<size_t>(i)];
    sets += (i ? "," : "") + c + "=?" + std::to_string(i + 2);
    cols += "," + c;
  }
  for (int i = 1; i <= n + 3; ++i) values += (i > 1 ? ",?" : "?") + std::to_string(i);
  const std::string update =
      "UPDATE " + table + " SET " + sets + " WHERE id=?1 AND " + owner_col + "=?" + std::to_string(n + 2);
  const std::string insert_with_id =
      "INSERT INTO " + table + " (id," + owner_col + cols + ",created_ms) VALUES (" + values + ")";
  const std::string insert_new = "INSERT INTO " + table + " (" + owner_col + cols + ",created_ms) VALUES (" +
                                 values.substr(0, values.rfind(',')) + ")";
  const std::string taken = "SELECT 1 FROM " + table + " WHERE id=?1";

  Transaction tx(db);
  if (auto r = tx.begin(); !r) return r;
  std::vector<int64_t> kept;
  for (const auto& item : items) {
    if (item.id >= 1) kept.push_back(item.id);
  }
  {
    std::string sql = "DELETE FROM " + table + " WHERE " + owner_col + "=?1";
    if (!kept.empty()) sql += " AND id NOT IN (" + placeholders(kept.size()) + ")";
    auto st = TRY(db.prepare_once(sql));
    st.bind(1, owner);
    for (size_t i = 0; i < kept.size(); ++i) st.bind(static_cast<int>(i) + 2, kept[i]);
    if (auto r = st.run(); !r) return r;
  }
  const int64_t now = now_ms();
  for (const auto& item : items) {
    bool with_id = false;
    if (item.id >= 1) {
      auto up = TRY(db.prepare(update));
      up.bind(1, item.id);
      list.bind(up, 2, item);
      up.bind(n + 2, owner);
      if (auto r = up.run(); !r) return r;
      if (db.changes() > 0) continue;
      auto probe = TRY(db.prepare(taken));
      probe.bind(1, item.id);
      auto row = TRY(probe.step());
      with_id = !row;
    }
    auto ins = TRY(db.prepare(with_id ? insert_with_id : insert_new));
    int next = 1;
    if (with_id) ins.bind(next++, item.id);
    ins.bind(next++, owner);
    list.bind(ins, next, item);
    ins.bind(next + n, now);
    if (auto r = ins.run(); !r) return r;
  }
  return tx.commit();
}

}  // namespace

Result<std::vector<Watermark>> load_watermarks(Sqlite& db, const std::string& case_id) {
  return read_rows<Watermark>(
      db,
      "SELECT id,case_id,label,template,enabled,position,x,y,scale,rotation,font_size,font_effect,opacity,"
      "bg_enabled,sort_seq,created_ms FROM watermarks WHERE case_id=?1 ORDER BY sort_seq,id",
      case_id, [](RowReader& r) {
        Watermark w;
        w.id = r.integer(0);
        w.case_id = r.text(1);
        w.label = r.text(2);
        w.template_text = r.text(3);
        w.enabled = r.flag(4);
        w.position = r.text(5);
        w.x = r.opt_real(6);
        w.y = r.opt_real(7);
        w.scale = r.real(8);
        w.rotation = r.real(9);
        w.font_size = r.integer(10);
        w.font_effect = r.json_value(11);
        w.opacity = r.real(12);
        w.bg_enabled = r.flag(13);
        w.sort_seq = r.integer(14);
        w.created_ms = r.integer(15);
        return w;
      });
}

Result<std::vector<ProjectWatermark>> load_project_watermarks(Sqlite& db,
                                                              const std::string& project_id) {
  return read_rows<ProjectWatermark>(
      db,
      "SELECT project_id,watermark_id,visible,position,x,y,scale,rotation,font_size,font_effect,opacity,"
      "bg_enabled,updated_ms FROM project_watermarks WHERE project_id=?1 ORDER BY watermark_id",
      project_id, [](RowReader& r) {
        ProjectWatermark w;
        w.project_id = r.text(0);
        w.watermark_id = r.integer(1);
        w.visible = r.opt_flag(2);
        w.position = r.opt_text(3);
        w.x = r.opt_real(4);
        w.y = r.opt_real(5);
        w.scale = r.opt_real(6);
        w.rotation = r.opt_real(7);
        w.font_size = r.opt_int(8);
        w.font_effect = r.json_value(9);
        w.opacity = r.opt_real(10);
        w.bg_enabled = r.opt_flag(11);
        w.updated_ms = r.integer(12);
        return w;
      });
}

Result<std::vector<WatermarkTemplate>> load_watermark_templates(Sqlite& db,
                                                                const std::string& project_id) {
  return read_rows<WatermarkTemplate>(
      db,
      "SELECT id,project_id,label,text,position,x,y,scale,rotation,font_size,font_effect,opacity,sort_seq,"
      "created_ms FROM watermark_templates WHERE project_id=?1 ORDER BY sort_seq,id",
      project_id, [](RowReader& r) {
        WatermarkTemplate w;
        w.id = r.integer(0);
        w.project_id = r.text(1);
        w.label = r.text(2);
        w.text = r.text(3);
        w.position = r.text(4);
        w.x = r.opt_real(5);
        w.y = r.opt_real(6);
        w.scale = r.real(7);
        w.rotation = r.real(8);
        w.font_size = r.integer(9);
        w.font_effect = r.json_value(10);
        w.opacity = r.real(11);
        w.sort_seq = r.integer(12);
        w.created_ms = r.integer(13);
        return w;
      });
}

Result<std::vector<Watermark>> save_watermarks(Sqlite& db, const std::string& case_id,
                                               const std::vector<Watermark>& items) {
  static const OwnedList<Watermark> kList{
      "watermarks", "case_id",
      {"label", "template", "enabled", "position", "x", "y", "scale", "rotation", "font_size", "font_effect",
       "opacity", "bg_enabled", "sort_seq"},
      [](Stmt& st, int i, const Watermark& w) {
        st.bind(i, w.label).bind(i + 1, w.template_text).bind(i + 2, w.enabled).bind(i + 3, w.position);
        st.bind(i + 4, w.x).bind(i + 5, w.y).bind(i + 6, w.scale).bind(i + 7, w.rotation).bind(i + 8, w.font_size);
        st.bind(i + 9, jf::compact(w.font_effect)).bind(i + 10, w.opacity).bind(i + 11, w.bg_enabled);
        st.bind(i + 12, w.sort_seq);
      }};
  TRY(replace_owned(db, kList, case_id, items));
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
  const int64_t now = now_ms();
  for (const auto& w : items) {
    auto st = TRY(db.prepare(
        "INSERT INTO project_watermarks (project_id,watermark_id,visible,position,x,y,scale,rotation,font_size,"
        "font_effect,opacity,bg_enabled,updated_ms) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)"));
    st.bind(1, project_id).bind(2, w.watermark_id).bind(3, w.visible).bind(4, w.position);
    st.bind(5, w.x).bind(6, w.y).bind(7, w.scale).bind(8, w.rotation).bind(9, w.font_size);
    if (w.font_effect.is_null()) {
      st.bind(10, nullptr);
    } else {
      st.bind(10, jf::compact(w.font_effect));
    }
    st.bind(11, w.opacity).bind(12, w.bg_enabled).bind(13, now);
    TRY(st.run());
  }
  TRY(tx.commit());
  return load_project_watermarks(db, project_id);
}

Result<std::vector<WatermarkTemplate>> save_watermark_templates(
    Sqlite& db, const std::string& project_id, const std::vector<WatermarkTemplate>& items) {
  static const OwnedList<WatermarkTemplate> kList{
      "watermark_templates", "project_id",
      {"label", "text", "position", "x", "y", "scale", "rotation", "font_size", "font_effect", "opacity", "sort_seq"},
      [](Stmt& st, int i, const WatermarkTemplate& w) {
        st.bind(i, w.label).bind(i + 1, w.text).bind(i + 2, w.position).bind(i + 3, w.x).bind(i + 4, w.y);
        st.bind(i + 5, w.scale).bind(i + 6, w.rotation).bind(i + 7, w.font_size);
        st.bind(i + 8, jf::compact(w.font_effect)).bind(i + 9, w.opacity).bind(i + 10, w.sort_seq);
      }};
  TRY(replace_owned(db, kList, project_id, items));
  return load_watermark_templates(db, project_id);
}

}  // namespace qm
