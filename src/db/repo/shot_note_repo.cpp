#include "db/repo/shot_note_repo.h"

#include <array>

#include "db/repo/shot_repo.h"
#include "db/row_reader.h"
#include "lib/app_error.h"
#include "lib/text.h"

namespace qm {

namespace {

constexpr const char* kNoteColumns = "id,shot_id,kind,purpose,body,author,created_ms,updated_ms";
constexpr std::array<std::string_view, 4> kPurposes = {"evidence", "cross", "demo", "internal"};

Result<ShotNote> shot_note_from_row(const Stmt& st) {
  RowReader r(st);
  ShotNote n;
  n.id = r.integer(0);
  n.shot_id = r.integer(1);
  n.kind = r.text(2);
  n.purpose = r.text(3);
  n.body = r.text(4);
  n.author = r.text(5);
  n.created_ms = r.integer(6);
  n.updated_ms = r.integer(7);
  TRY(r.status());
  return n;
}

//! Every row a statement answers, as notes.
Result<std::vector<ShotNote>> notes_of(Stmt& st) {
  std::vector<ShotNote> out;
  TRY(st.each([&](Stmt& row) -> DbResult {
    auto n = TRY(shot_note_from_row(row));
    out.push_back(std::move(n));
    return {};
  }));
  return out;
}

Result<std::string> normalize_note_purpose(const std::optional<std::string>& purpose) {
  if (!purpose) return std::string("internal");
  for (const auto p : kPurposes) {
    if (*purpose == p) return *purpose;
  }
  return fail_coded("NOTE.BAD_PURPOSE", "未知的备注去处：" + *purpose + "（只允许 evidence/cross/demo/internal）");
}

Result<ShotNote> load_shot_note(Sqlite& db, int64_t note_id) {
  auto st = TRY(db.prepare(std::string("SELECT ") + kNoteColumns + " FROM shot_notes WHERE id=?1"));
  st.bind(1, note_id);
  auto notes = TRY(notes_of(st));
  if (notes.empty()) return fail_coded("NOTE.NOT_FOUND", "备注不存在");
  return std::move(notes.front());
}

std::unexpected<AppError> note_missing(int64_t id) { return fail_coded("NOTE.NOT_FOUND", "备注不存在：" + std::to_string(id)); }

}  // namespace

Result<std::optional<ShotNote>> shot_caption_get(Sqlite& db, int64_t shot_id) {
  auto st = TRY(db.prepare(std::string("SELECT ") + kNoteColumns + " FROM shot_notes WHERE shot_id=?1 AND kind='caption'"));
  st.bind(1, shot_id);
  auto notes = TRY(notes_of(st));
  if (notes.empty()) return std::optional<ShotNote>();
  return std::optional(std::move(notes.front()));
}

Result<std::optional<ShotNote>> shot_caption_set(Sqlite& db, int64_t shot_id, std::string_view body) {
  TRY(ensure_shot_exists(db, shot_id));
  const std::string_view trimmed = trim_unicode_space(body);
  if (trimmed.empty()) {
    auto st = TRY(db.prepare("DELETE FROM shot_notes WHERE shot_id=?1 AND kind='caption'"));
    st.bind(1, shot_id);
    TRY(st.run());
    return std::optional<ShotNote>();
  }
  // The caption index decides between a new caption and a new body for the present one, whose
  // id, creation time, purpose and author stay.
  auto st = TRY(db.prepare(
      "INSERT INTO shot_notes (shot_id,kind,purpose,body,author,created_ms,updated_ms) "
      "VALUES (?1,'caption','evidence',?2,'',?3,?3) "
      "ON CONFLICT(shot_id) WHERE kind='caption' DO UPDATE SET body=excluded.body, updated_ms=excluded.updated_ms"));
  st.bind(1, shot_id).bind(2, trimmed).bind(3, now_ms());
  TRY(st.run());
  auto caption = TRY(shot_caption_get(db, shot_id));
  if (!caption) return fail_coded("NOTE.NOT_FOUND", "备注不存在");
  return caption;
}

Result<std::vector<ShotNote>> shot_notes_list(Sqlite& db, int64_t shot_id) {
  auto st = TRY(db.prepare(std::string("SELECT ") + kNoteColumns +
                       " FROM shot_notes WHERE shot_id=?1 AND kind='note' ORDER BY created_ms, id"));
  st.bind(1, shot_id);
  return notes_of(st);
}

Result<ShotNote> shot_note_upsert(Sqlite& db, const ShotNoteInput& note) {
  const std::string body(trim_unicode_space(note.body));
  if (body.empty()) return fail_coded("NOTE.NOT_FOUND", "备注内容不能为空");
  const std::string author = note.author.value_or("");
  const int64_t now = now_ms();
  int64_t id = 0;
  if (note.id) {
    auto purpose = TRY(normalize_note_purpose(note.purpose));
    auto st = TRY(db.prepare("UPDATE shot_notes SET body=?2, author=?3, purpose=?4, updated_ms=?5 WHERE id=?1 AND kind='note'"));
    st.bind(1, *note.id).bind(2, body).bind(3, author).bind(4, purpose).bind(5, now);
    TRY(st.run());
    if (db.changes() == 0) return note_missing(*note.id);
    id = *note.id;
  } else {
    TRY(ensure_shot_exists(db, note.shot_id));
    auto purpose = TRY(normalize_note_purpose(note.purpose));
    std::optional<int64_t> present;
    {
      auto st = TRY(db.prepare("SELECT id FROM shot_notes WHERE shot_id=?1 AND kind='note' AND purpose=?2"));
      st.bind(1, note.shot_id).bind(2, purpose);
      // A lookup that fails counts as no note of the purpose; the insert then reports the conflict.
      if (auto row = st.step(); row && *row) present = st.opt_int(0);
    }
    if (present) {
      auto st = TRY(db.prepare("UPDATE shot_notes SET body=?2, author=?3, updated_ms=?4 WHERE id=?1"));
      st.bind(1, *present).bind(2, body).bind(3, author).bind(4, now);
      TRY(st.run());
      id = *present;
    } else {
      auto st = TRY(db.prepare(
          "INSERT INTO shot_notes (shot_id,kind,purpose,body,author,created_ms,updated_ms) VALUES (?1,'note',?2,?3,?4,?5,?5)"));
      st.bind(1, note.shot_id).bind(2, purpose).bind(3, body).bind(4, author).bind(5, now);
      TRY(st.run());
      id = db.last_insert_rowid();
    }
  }
  return load_shot_note(db, id);
}

Result<void> shot_note_delete(Sqlite& db, int64_t note_id) {
  auto st = TRY(db.prepare("DELETE FROM shot_notes WHERE id=?1 AND kind='note'"));
  st.bind(1, note_id);
  TRY(st.run());
  if (db.changes() == 0) return note_missing(note_id);
  return {};
}

Result<std::vector<ShotNoteIndexRow>> shot_notes_all(Sqlite& db, std::string_view project_id) {
  auto st = TRY(db.prepare(
      "SELECT n.shot_id, n.kind, COALESCE(n.purpose,''), n.body FROM shot_notes n JOIN shots s ON s.id = n.shot_id "
      "JOIN video_files vf ON vf.id = s.file_id JOIN videos v ON v.id = vf.video_id WHERE v.project_id = ?1 "
      "ORDER BY s.time_secs, s.id, n.created_ms, n.id"));
  st.bind(1, project_id);
  std::vector<ShotNoteIndexRow> out;
  TRY(st.each([&](Stmt& row) -> DbResult {
    RowReader r(row);
    ShotNoteIndexRow line{.shot_id = r.integer(0), .kind = r.text(1), .purpose = r.text(2), .body = r.text(3)};
    TRY(r.status());
    out.push_back(std::move(line));
    return {};
  }));
  return out;
}

}  // namespace qm
