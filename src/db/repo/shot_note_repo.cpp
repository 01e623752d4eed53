/*
 * Keeps two kinds of remarks on a shot in one table: a single caption and notes sorted by purpose.
 * The queries that read or change one kind name it in their condition, so a caption's id passed to
 * a note call finds nothing to change. Bodies are trimmed before they are stored; an empty one
 * deletes the caption but is refused for a note. Writes are followed by a fresh read, so the
 * answer carries the id and the fields that an update leaves alone.
 */
#include "db/repo/shot_note_repo.h"

#include <array>

#include "db/record_rows.h"
#include "db/repo/shot_repo.h"
#include "db/row_reader.h"
#include "lib/app_error.h"
#include "lib/text.h"

namespace qm {

namespace {

// The refusal text in normalize_note_purpose spells these out as well, so a change here has to be
// made there too.
constexpr std::array<std::string_view, 4> kPurposes = {"evidence", "cross", "demo", "internal"};

// The text ends in a space, so that callers can append their WHERE clause directly.
const std::string& note_select() {
  static const std::string sql = "SELECT " + rec::select_list<ShotNote>("") + " FROM shot_notes ";
  return sql;
}

//! Every row a statement answers, as notes.
Result<std::vector<ShotNote>> notes_of(Stmt& st) {
  std::vector<ShotNote> out;
  TRY(st.each([&](Stmt& row) -> DbResult {
    auto n = TRY(rec::from_row<ShotNote>(row));
    out.push_back(std::move(n));
    return {};
  }));
  return out;
}

// An absent purpose becomes "internal"; a present one must match the list exactly, so an empty
// string is refused.
Result<std::string> normalize_note_purpose(const std::optional<std::string>& purpose) {
  if (!purpose) return std::string("internal");
  for (const auto p : kPurposes) {
    if (*purpose == p) return *purpose;
  }
  return fail_coded("NOTE.BAD_PURPOSE", "未知的备注去处：" + *purpose + "（只允许 evidence/cross/demo/internal）");
}

Result<ShotNote> load_shot_note(Sqlite& db, int64_t note_id) {
  auto st = TRY(db.prepare(note_select() + "WHERE id=?1"));
  st.bind(1, note_id);
  auto notes = TRY(notes_of(st));
  if (notes.empty()) return fail_coded("NOTE.NOT_FOUND", "备注不存在");
  return std::move(notes.front());
}

std::unexpected<AppError> note_missing(int64_t id) { return fail_coded("NOTE.NOT_FOUND", "备注不存在：" + std::to_string(id)); }

}  // namespace

Result<std::optional<ShotNote>> shot_caption_get(Sqlite& db, int64_t shot_id) {
  auto st = TRY(db.prepare(note_select() + "WHERE shot_id=?1 AND kind='caption'"));
  st.bind(1, shot_id);
  auto notes = TRY(notes_of(st));
  if (notes.empty()) return std::optional<ShotNote>();
  return std::optional(std::move(notes.front()));
}

Result<std::optional<ShotNote>> shot_caption_set(Sqlite& db, int64_t shot_id, std::string_view body) {
  // The shot is checked before the body is looked at, so clearing the caption of an unknown shot
  // fails too.
  TRY(ensure_shot_exists(db, shot_id));
  const std::string_view trimmed = trim_unicode_space(body);
  // A body of nothing but spaces removes the caption. The answer is empty whether or not there was
  // one.
  if (trimmed.empty()) {
    auto st = TRY(db.prepare("DELETE FROM shot_notes WHERE shot_id=?1 AND kind='caption'"));
    st.bind(1, shot_id);
    TRY(st.run());
    return std::optional<ShotNote>();
  }
  // The caption index decides between a new caption and a new body for the present one, whose
  // id, creation time, purpose and author stay.
  static const std::string sql = rec::upsert_sql<ShotNote>(
      "shot_id", {"shot_id", "kind", "purpose", "author", "created_ms"}, "kind='caption'");
  const int64_t now = now_ms();
  const ShotNote caption{.shot_id = shot_id, .kind = "caption", .purpose = "evidence", .body = std::string(trimmed),
                         .created_ms = now, .updated_ms = now};
  auto st = TRY(db.prepare(sql));
  rec::bind_saved(st, caption);
  TRY(st.run());
  // The row is read back because an update keeps the older id, author and creation time, not the
  // values in the caption built above.
  auto stored = TRY(shot_caption_get(db, shot_id));
  if (!stored) return fail_coded("NOTE.NOT_FOUND", "备注不存在");
  return stored;
}

Result<std::vector<ShotNote>> shot_notes_list(Sqlite& db, int64_t shot_id) {
  // The id breaks ties between notes created in the same millisecond, which keeps the order
  // stable.
  auto st = TRY(db.prepare(note_select() + "WHERE shot_id=?1 AND kind='note' ORDER BY created_ms, id"));
  st.bind(1, shot_id);
  return notes_of(st);
}

Result<ShotNote> shot_note_upsert(Sqlite& db, const ShotNoteInput& note) {
  const std::string body(trim_unicode_space(note.body));
  if (body.empty()) return fail_coded("NOTE.NOT_FOUND", "备注内容不能为空");
  const int64_t now = now_ms();
  // These values serve both an insert and an update. On an update an absent author is written as
  // empty text, while the kept columns are left out of the statement.
  ShotNote row{.shot_id = note.shot_id, .kind = "note", .body = body, .author = note.author.value_or(""),
               .created_ms = now, .updated_ms = now};
  std::optional<int64_t> id = note.id;
  if (id) {
    row.purpose = TRY(normalize_note_purpose(note.purpose));
  } else {
    TRY(ensure_shot_exists(db, note.shot_id));
    row.purpose = TRY(normalize_note_purpose(note.purpose));
    // A note sent without an id takes over the shot's present note of the same purpose. If shot 5
    // has note 9 for "cross", a new "cross" note for shot 5 rewrites note 9 and keeps its creation
    // time; with no such note the id stays unset and a row is inserted.
    auto st = TRY(db.prepare("SELECT id FROM shot_notes WHERE shot_id=?1 AND kind='note' AND purpose=?2"));
    st.bind(1, note.shot_id).bind(2, row.purpose);
    // A lookup that fails counts as no note of the purpose; the insert then reports the conflict.
    if (auto found = st.step(); found && *found) id = st.opt_int(0);
  }
  // The id is set here either by the caller or by the lookup above, and both take the same update.
  if (id) {
    // A note keeps its shot, kind and creation time; a caption's id is no note's.
    static const std::string sql =
        rec::update_sql<ShotNote>("id", {"shot_id", "kind", "created_ms"}) + " AND kind='note'";
    auto st = TRY(db.prepare(sql));
    st.bind(rec::bind_saved(st, row), *id);
    TRY(st.run());
    // No changed row means that the id is unknown or belongs to a caption.
    if (db.changes() == 0) return note_missing(*id);
  } else {
    static const std::string sql = rec::insert_sql<ShotNote>("INSERT INTO");
    auto st = TRY(db.prepare(sql));
    rec::bind_saved(st, row);
    TRY(st.run());
    id = db.last_insert_rowid();
  }
  return load_shot_note(db, *id);
}

Result<void> shot_note_delete(Sqlite& db, int64_t note_id) {
  auto st = TRY(db.prepare("DELETE FROM shot_notes WHERE id=?1 AND kind='note'"));
  st.bind(1, note_id);
  TRY(st.run());
  if (db.changes() == 0) return note_missing(note_id);
  return {};
}

Result<std::vector<ShotNoteIndexRow>> shot_notes_all(Sqlite& db, std::string_view project_id) {
  // A note knows only its shot, so the item is reached through the shot's file and that file's
  // video. The rows, captions included, come ordered by the shot's time, and rows of one shot stay
  // together because its id is the next sort key.
  auto st = TRY(db.prepare(
      "SELECT n.shot_id, n.kind, COALESCE(n.purpose,''), n.body FROM shot_notes n JOIN shots s ON s.id = n.shot_id "
      "JOIN video_files vf ON vf.id = s.file_id JOIN videos v ON v.id = vf.video_id WHERE v.project_id = ?1 "
      "ORDER BY s.time_secs, s.id, n.created_ms, n.id"));
  st.bind(1, project_id);
  std::vector<ShotNoteIndexRow> out;
  TRY(st.each([&](Stmt& row) -> DbResult {
    RowReader r(row);
    ShotNoteIndexRow line{.shot_id = r.integer(0), .kind = r.text(1), .purpose = r.text(2), .body = r.text(3)};
    // The cells are read first and checked once here; a row with a failed read ends the listing
    // with an error before it is added.
    TRY(r.status());
    out.push_back(std::move(line));
    return {};
  }));
  return out;
}

}  // namespace qm
