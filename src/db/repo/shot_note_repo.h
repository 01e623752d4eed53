#pragma once
// A shot's caption (the line printed with its image) and its notes, one per purpose: evidence,
// cross, demo or internal. Both live in `shot_notes`; the unique indexes keep one caption per
// shot and one note per shot and purpose. Each function takes the open connection from a caller
// that holds its lock. A failed check fails with its code (NOTE.*, SHOT.NOT_FOUND); any other
// failure with the database's text, uncoded. Each write is one statement that commits by itself.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/record.h"
#include "db/sqlite.h"

namespace qm {

struct ShotNote {
  int64_t id = 0;
  int64_t shot_id = 0;
  std::string kind;  //!< "caption" or "note"
  std::string purpose;
  std::string body;
  std::string author;
  int64_t created_ms = 0;
  int64_t updated_ms = 0;
};

//! A note as the page sends it.
struct ShotNoteInput {
  std::optional<int64_t> id;
  int64_t shot_id = 0;
  std::string body;
  std::optional<std::string> purpose;
  std::optional<std::string> author;
};

namespace rec {

//! A note's row; its id is the table's own.
template <>
struct Record<ShotNote> {
  static constexpr std::string_view name = "ShotNote";
  static constexpr std::string_view table = "shot_notes";
  static constexpr auto fields = std::tuple{
      field(&ShotNote::id, "id", "id", kReadOnly),
      field(&ShotNote::shot_id, "shotId", "shot_id"),
      field(&ShotNote::kind, "kind", "kind"),
      field(&ShotNote::purpose, "purpose", "purpose"),
      field(&ShotNote::body, "body", "body"),
      field(&ShotNote::author, "author", "author"),
      field(&ShotNote::created_ms, "createdMs", "created_ms"),
      field(&ShotNote::updated_ms, "updatedMs", "updated_ms"),
  };
};

template <>
struct Record<ShotNoteInput> {
  static constexpr std::string_view name = "ShotNoteInput";
  static constexpr std::string_view table = "";
  static constexpr auto fields = std::tuple{
      field(&ShotNoteInput::id, "id"),
      field(&ShotNoteInput::shot_id, "shotId"),
      field(&ShotNoteInput::body, "body"),
      field(&ShotNoteInput::purpose, "purpose"),
      field(&ShotNoteInput::author, "author"),
  };
};

}  // namespace rec

//! One line of an evidence item's notes index (captions and notes).
struct ShotNoteIndexRow {
  int64_t shot_id = 0;
  std::string kind;
  std::string purpose;  //!< empty when NULL
  std::string body;
};

namespace rec {

//! The index line as the page reads it; the join that reads it is written beside the repository.
template <>
struct Record<ShotNoteIndexRow> {
  static constexpr std::string_view name = "ShotNoteLine";
  static constexpr std::string_view table = "";
  static constexpr auto fields = std::tuple{
      field(&ShotNoteIndexRow::shot_id, "shotId"),
      field(&ShotNoteIndexRow::kind, "kind"),
      field(&ShotNoteIndexRow::purpose, "purpose"),
      field(&ShotNoteIndexRow::body, "body"),
  };
};

}  // namespace rec

//! The shot's caption, or none (also for an id without a shot).
Result<std::optional<ShotNote>> shot_caption_get(Sqlite& db, int64_t shot_id);
//! Stores the trimmed body as the shot's caption (id and creation time kept) and answers it;
//! a blank body deletes the caption and answers none.
Result<std::optional<ShotNote>> shot_caption_set(Sqlite& db, int64_t shot_id, std::string_view body);
//! The shot's notes (never its caption), oldest first.
Result<std::vector<ShotNote>> shot_notes_list(Sqlite& db, int64_t shot_id);
//! With an id: changes that note's body, author and purpose ("internal" when none is given).
//! Without: changes the shot's note of the purpose, or adds it. Answers the note as stored.
Result<ShotNote> shot_note_upsert(Sqlite& db, const ShotNoteInput& note);
//! Deletes a note; a caption's id counts as no note.
Result<void> shot_note_delete(Sqlite& db, int64_t note_id);
//! Captions and notes of every shot of an evidence item, by the shot's time, its id, then the
//! note's creation time.
Result<std::vector<ShotNoteIndexRow>> shot_notes_all(Sqlite& db, std::string_view project_id);

}  // namespace qm
