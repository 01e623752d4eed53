/*
 * Loads, saves and deletes the notes of a case across two stores: the note's row in case_notes,
 * and an entry for its kind and done mark in one JSON map in the meta table. Loading reads the
 * rows first and then lays the marks over them by id. Saving and deleting change row and map
 * inside one transaction, so both take effect at the same commit.
 */
#include "db/repo/note_repo.h"

#include "db/record_rows.h"
#include "db/repo/json_fields.h"
#include "db/repo/meta_repo.h"

namespace qm {

namespace {

// The kept marks; a value that is not a JSON object (never written by us) counts as none.
[[nodiscard]] Result<json> load_marks(Sqlite& db) {
  auto v = TRY(meta_get(db, kNoteMarksKey));
  if (!v) return json::object();
  json marks = json_or_null(*v);
  return marks.is_object() ? marks : json::object();
}

[[nodiscard]] DbResult store_marks(Sqlite& db, const json& marks) { return meta_set(db, kNoteMarksKey, jf::compact(marks)); }

}  // namespace

Result<std::vector<CaseNote>> load_case_notes(Sqlite& db, const std::string& case_id) {
  std::vector<CaseNote> notes;
  {
    static const std::string sql =
        "SELECT " + rec::select_list<CaseNote>("") + " FROM case_notes WHERE case_id=?1 ORDER BY id DESC";
    auto st = TRY(db.prepare(sql));
    st.bind(1, case_id);
    TRY(st.each([&](Stmt& row) -> DbResult {
      auto n = TRY(rec::from_row<CaseNote>(row));
      notes.push_back(std::move(n));
      return {};
    }));
  }
  auto marks = TRY(load_marks(db));
  for (auto& n : notes) {
    // JSON object keys are strings, so note 7 is looked up under "7". A missing or malformed entry
    // leaves type and done unset and does not fail the load.
    const auto it = marks.find(std::to_string(n.id));
    if (it == marks.end() || !it->is_object()) continue;
    if (auto t = it->find("type"); t != it->end() && t->is_string()) n.type = t->get<std::string>();
    if (auto d = it->find("done"); d != it->end() && d->is_boolean()) n.done = d->get<bool>();
  }
  return notes;
}

Result<CaseNote> save_case_note(Sqlite& db, CaseNote note) {
  const int64_t now = now_ms();
  note.updated_ms = now;
  Transaction tx(db);
  TRY(tx.begin());
  bool stored = true;
  if (note.id != 0) {
    // The note keeps its case and creation time.
    static const std::string sql = rec::update_sql<CaseNote>("id", {"case_id", "created_ms"});
    auto st = TRY(db.prepare(sql));
    // bind_saved answers the next free parameter number, which is the one for the id in the WHERE
    // clause.
    st.bind(rec::bind_saved(st, note), note.id);
    TRY(st.run());
    // An id without a row changes nothing; no mark is written then, so the map gains no entry for
    // a note that does not exist.
    stored = db.changes() > 0;
  } else {
    note.created_ms = now;
    static const std::string sql = rec::insert_sql<CaseNote>("INSERT INTO");
    auto st = TRY(db.prepare(sql));
    rec::bind_saved(st, note);
    TRY(st.run());
    note.id = db.last_insert_rowid();
  }
  // A save that carries no kind (the page's quick save on leaving the tab) keeps the kept one.
  if (stored && note.type) {
    auto marks = TRY(load_marks(db));
    // The entry is replaced whole: a kind sent without done drops a done kept earlier.
    json mark{{"type", *note.type}};
    if (note.done) mark["done"] = *note.done;
    (marks)[std::to_string(note.id)] = std::move(mark);
    TRY(store_marks(db, marks));
  }
  TRY(tx.commit());
  return note;
}

DbResult delete_case_note(Sqlite& db, int64_t id) {
  Transaction tx(db);
  if (auto r = tx.begin(); !r) return r;
  {
    auto st = TRY(db.prepare("DELETE FROM case_notes WHERE id=?1"));
    st.bind(1, id);
    if (auto r = st.run(); !r) return r;
  }
  auto marks = TRY(load_marks(db));
  // The map is written back only when it held an entry for this id.
  if (marks.erase(std::to_string(id)) > 0) {
    if (auto r = store_marks(db, marks); !r) return r;
  }
  return tx.commit();
}

}  // namespace qm
