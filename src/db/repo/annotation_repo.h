#pragma once
// A shot's annotation document: one row per shot in `shot_annotations`, holding the document's
// text as the commands normalised it. The repository stores and reads that text; what it holds
// is the commands' business. Each function takes the open connection from a caller that holds
// its lock and fails with the database's text, uncoded (ANNOTATION.TOO_LARGE for a document over
// the limit).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"

namespace qm {

//! The longest document text stored, in bytes.
inline constexpr size_t kAnnotationMaxBytes = 262144;

struct StoredAnnotation {
  int64_t shot_id = 0;
  std::string text;
  int64_t updated_ms = 0;
};

//! The shot's stored document, or none (also for an id without a shot).
Result<std::optional<StoredAnnotation>> load_annotation(Sqlite& db, int64_t shot_id);
//! Stores the document text of a shot that exists, keeping the first save's time; a text over
//! kAnnotationMaxBytes is refused and the stored one stays.
Result<void> store_annotation(Sqlite& db, int64_t shot_id, const std::string& text);
//! The stored documents of every shot of an evidence item (updated_ms not read), in the database's order.
Result<std::vector<StoredAnnotation>> project_annotations(Sqlite& db, std::string_view project_id);
//! The ids of the item's shots that have a stored document, in the database's order.
Result<std::vector<int64_t>> annotated_shot_ids(Sqlite& db, std::string_view project_id);

//! Sets the purpose of proof and the remark of a key image, stored as sent;
//! DB.WRITE_FAILED "SHOT.NOT_FOUND" when no shot has the id.
Result<void> shot_set_focus(Sqlite& db, int64_t shot_id, std::string_view purpose,
                            std::string_view note);
//! Marks or unmarks a key image; its texts stay. DB.WRITE_FAILED "SHOT.NOT_FOUND" when no shot has the id.
Result<void> shot_set_featured(Sqlite& db, int64_t shot_id, bool featured);

}  // namespace qm
