#include "db/repo/shot_note_repo.h"

#include <array>

#include "db/repo/shot_repo.h"
#include "db/row_reader.h"
#include "lib/app_error.h"
#include "lib/text.h"

namespace qm {

namespace {

using Fail = std::unexpected<std::string>;

constexpr const char* kNoteColumns = "id,shot_id,kind,purpose,body,author,created_ms,updated_ms";
constexpr std::array<std::string_view, 4> kPurposes = {"evidence", "cross", "demo", "internal"};

std::expected<ShotNote, std::string> shot_note_from_row(const Stmt& st) {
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
  if (r.error()) return Fail(*r.error());
  return n;
}

//! Every row a statement answers, as notes.
std::expected<std::vector<ShotNote>, std::string> notes_of(Stmt& st) {
  std::vector<ShotNote> out;
  auto done = st.each([&](Stmt& row) -> DbResult {
    auto n = shot_note_from_row(row);
    if (!n) return std::unexpected(n.error());
    out.push_back(std::move(*n));
    return {};
  });
  if (!done) return Fail(done.error());
  return out;
}

std::expected<std::string, std::string> normalize_note_purpose(const std::optional<std::string>& purpose) {
  if (!purpose) return std::string("internal");
  for (const auto p : kPurposes) {
    if (*purpose == p) return *purpose;
  }
  return Fail("NOTE.BAD_PURPOSE|未知的备注去处：" + *purpose + "（只允许 evidence/cross/demo/internal）");
}

std::expected<ShotNote, std::string> load_shot_note(Sqlite& db, int64_t note_id) {
  auto st = db.prepare(std::string("SELECT ") + kNoteColumns + " FROM shot_notes WHERE id=?1");
  if (!st) return Fail(st.error());
  st->bind(1, note_id);
  auto notes = notes_of(*st);
  if (!notes) return Fail(notes.error());
  if (notes->empty()) return Fail("NOTE.NOT_FOUND|备注不存在");
  return std::move(notes->front());
}

std::string note_missing(int64_t id) { return "NOTE.NOT_FOUND|备注不存在：" + std::to_string(id); }

}  // namespace

std::expected<std::optional<ShotNote>, std::string> shot_caption_get(Sqlite& db, int64_t shot_id) {
  auto st = db.prepare(std::string("SELECT ") + kNoteColumns + " FROM shot_notes WHERE shot_id=?1 AND kind='caption'");
  if (!st) return Fail(st.error());
  st->bind(1, shot_id);
  auto notes = notes_of(*st);
  if (!notes) return Fail(notes.error());
  if (notes->empty()) return std::optional<ShotNote>();
  return std::optional(std::move(notes->front()));
}

std::expected<std::optional<ShotNote>, std::string> shot_caption_set(Sqlite& db, int64_t shot_id, std::string_view body) {
  if (auto r = ensure_shot_exists(db, shot_id); !r) return Fail(r.error());
  const std::string_view trimmed = trim_unicode_space(body);
  if (trimmed.empty()) {
    auto st = db.prepare("DELETE FROM shot_notes WHERE shot_id=?1 AND kind='caption'");
    if (!st) return Fail(st.error());
    st->bind(1, shot_id);
    if (auto r = st->run(); !r) return Fail(r.error());
    return std::optional<ShotNote>();
  }
  // The caption index decides between a new caption and a new body for the present one, whose
  // id, creation time, purpose and author stay.
  auto st = db.prepare(
      "INSERT INTO shot_notes (shot_id,kind,purpose,body,author,created_ms,updated_ms) "
      "VALUES (?1,'caption','evidence',?2,'',?3,?3) "
      "ON CONFLICT(shot_id) WHERE kind='caption' DO UPDATE SET body=excluded.body, updated_ms=excluded.updated_ms");
  if (!st) return Fail(st.error());
  st->bind(1, shot_id).bind(2, trimmed).bind(3, now_ms());
  if (auto r = st->run(); !r) return Fail(r.error());
  auto caption = shot_caption_get(db, shot_id);
  if (!caption) return Fail(caption.error());
  if (!*caption) return Fail("NOTE.NOT_FOUND|备注不存在");
  return caption;
}

std::expected<std::vector<ShotNote>, std::string> shot_notes_list(Sqlite& db, int64_t shot_id) {
  auto st = db.prepare(std::string("SELECT ") + kNoteColumns +
                       " FROM shot_notes WHERE shot_id=?1 AND kind='note' ORDER BY created_ms, id");
  if (!st) return Fail(st.error());
  st->bind(1, shot_id);
  return notes_of(*st);
}

std::expected<ShotNote, std::string> shot_note_upsert(Sqlite& db, const ShotNoteInput& note) {
  const std::string body(trim_unicode_space(note.body));
  if (body.empty()) return Fail("NOTE.NOT_FOUND|备注内容不能为空");
  const std::string author = note.author.value_or("");
  const int64_t now = now_ms();
  int64_t id = 0;
  if (note.id) {
    auto purpose = normalize_note_purpose(note.purpose);
    if (!purpose) return Fail(purpose.error());
    auto st = db.prepare("UPDATE shot_notes SET body=?2, author=?3, purpose=?4, updated_ms=?5 WHERE id=?1 AND kind='note'");
    if (!st) return Fail(st.error());
    st->bind(1, *note.id).bind(2, body).bind(3, author).bind(4, *purpose).bind(5, now);
    if (auto r = st->run(); !r) return Fail(r.error());
    if (db.changes() == 0) return Fail(note_missing(*note.id));
    id = *note.id;
  } else {
    if (auto r = ensure_shot_exists(db, note.shot_id); !r) return Fail(r.error());
    auto purpose = normalize_note_purpose(note.purpose);
    if (!purpose) return Fail(purpose.error());
    std::optional<int64_t> present;
    {
      auto st = db.prepare("SELECT id FROM shot_notes WHERE shot_id=?1 AND kind='note' AND purpose=?2");
      if (!st) return Fail(st.error());
      st->bind(1, note.shot_id).bind(2, *purpose);
      // A lookup that fails counts as no note of the purpose; the insert then reports the conflict.
      if (auto row = st->step(); row && *row) present = st->opt_int(0);
    }
    if (present) {
      auto st = db.prepare("UPDATE shot_notes SET body=?2, author=?3, updated_ms=?4 WHERE id=?1");
      if (!st) return Fail(st.error());
      st->bind(1, *present).bind(2, body).bind(3, author).bind(4, now);
      if (auto r = st->run(); !r) return Fail(r.error());
      id = *present;
    } else {
      auto st = db.prepare(
          "INSERT INTO shot_notes (shot_id,kind,purpose,body,author,created_ms,updated_ms) VALUES (?1,'note',?2,?3,?4,?5,?5)");
      if (!st) return Fail(st.error());
      st->bind(1, note.shot_id).bind(2, *purpose).bind(3, body).bind(4, author).bind(5, now);
      if (auto r = st->run(); !r) return Fail(r.error());
      id = db.last_insert_rowid();
    }
  }
  return load_shot_note(db, id);
}

std::expected<void, std::string> shot_note_delete(Sqlite& db, int64_t note_id) {
  auto st = db.prepare("DELETE FROM shot_notes WHERE id=?1 AND kind='note'");
  if (!st) return Fail(st.error());
  st->bind(1, note_id);
  if (auto r = st->run(); !r) return Fail(r.error());
  if (db.changes() == 0) return Fail(note_missing(note_id));
  return {};
}

std::expected<std::vector<ShotNoteIndexRow>, std::string> shot_notes_all(Sqlite& db, std::string_view project_id) {
  auto st = db.prepare(
      "SELECT n.shot_id, n.kind, COALESCE(n.purpose,''), n.body FROM shot_notes n JOIN shots s ON s.id = n.shot_id "
      "JOIN video_files vf ON vf.id = s.file_id JOIN videos v ON v.id = vf.video_id WHERE v.project_id = ?1 "
      "ORDER BY s.time_secs, s.id, n.created_ms, n.id");
  if (!st) return Fail(st.error());
  st->bind(1, project_id);
  std::vector<ShotNoteIndexRow> out;
  auto done = st->each([&](Stmt& row) -> DbResult {
    RowReader r(row);
    ShotNoteIndexRow line{.shot_id = r.integer(0), .kind = r.text(1), .purpose = r.text(2), .body = r.text(3)};
    if (r.error()) return std::unexpected(*r.error());
    out.push_back(std::move(line));
    return {};
  });
  if (!done) return Fail(done.error());
  return out;
}

}  // namespace qm
