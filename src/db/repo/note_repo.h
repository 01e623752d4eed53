#pragma once
// Notes on the case as a whole. A note's kind and done mark (which the case tab shows) have no
// column of their own: they are kept in the meta table under one key, a JSON map from note id
// to {type, done}, so they survive a reopen of the case.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/record.h"
#include "db/sqlite.h"
#include "lib/app_error.h"

namespace qm {

inline constexpr const char* kNoteMarksKey = "case_note_marks";

struct CaseNote {
  int64_t id = 0;
  std::string case_id, note_date, author, content;
  int64_t created_ms = 0;
  int64_t updated_ms = 0;
  std::optional<std::string> type;  //!< the note's kind; absent means the page's plain kind
  std::optional<bool> done;         //!< a to-do's mark
};

namespace rec {

//! The kind and mark are written only when the note has them (they have no column); the array
//! form carries the seven stored fields. The id is the table's own.
template <>
struct Record<CaseNote> {
  static constexpr std::string_view name = "CaseNote";
  static constexpr std::string_view table = "case_notes";
  static constexpr auto fields = std::tuple{
      field(&CaseNote::id, "id", "id", kReadOnly),
      field(&CaseNote::case_id, "caseId", "case_id"),
      field(&CaseNote::note_date, "noteDate", "note_date"),
      field(&CaseNote::author, "author", "author"),
      field(&CaseNote::content, "content", "content"),
      field(&CaseNote::created_ms, "createdMs", "created_ms"),
      field(&CaseNote::updated_ms, "updatedMs", "updated_ms"),
      field(&CaseNote::type, "type", "", kIfSet),
      field(&CaseNote::done, "done", "", kIfSet),
  };
};

}  // namespace rec

//! The case's notes, newest first, each with its kind and mark when one is kept.
[[nodiscard]] Result<std::vector<CaseNote>> load_case_notes(Sqlite& db, const std::string& case_id);
//! Inserts a note with id 0 (answering its new id) or updates date, author and text of
//! another; a kind sent with the note is kept for it. Answers the note with updatedMs = now.
[[nodiscard]] Result<CaseNote> save_case_note(Sqlite& db, CaseNote note);
//! Deletes the note and its kept mark; an id without a row is no failure.
[[nodiscard]] DbResult delete_case_note(Sqlite& db, int64_t id);

}  // namespace qm
