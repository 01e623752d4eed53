#pragma once
// The document draft of each evidence item: one working copy with a revision number that
// stops a stale window from overwriting newer work, and a short history of snapshots. The
// model text is the page's own serialisation and is stored and answered verbatim, never parsed.
// Each function takes the open connection from a caller that holds its lock.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"

namespace qm {

//! Snapshots kept per evidence item after each new one.
inline constexpr int kDraftHistoryKeep = 30;

struct DocDraft {
  std::string model;
  int64_t revision = 0;
};

struct DraftHistoryEntry {
  int64_t id = 0;
  int64_t revision = 0;  //!< the draft's revision when taken; 0 when the item had no draft
  int64_t saved_ms = 0;
};

//! Outcome of a save that did not write.
struct DraftSaveRefusal {
  bool conflict = false;  //!< the stored revision differs from the expected one
  std::string text;       //!< the database's message when not a conflict
};

//! The item's draft; none when it has none or it cannot be read.
std::optional<DocDraft> read_doc_draft(Sqlite& db, const std::string& project_id);
//! The stored revision of the item's draft: none without a draft row or when the read fails.
std::optional<int64_t> current_draft_revision(Sqlite& db, const std::string& project_id);
//! Stores the model as the item's draft at the stored revision + 1 and answers that revision.
//! With an expected revision, an existing draft at another revision is left alone and the save
//! is refused as a conflict; an item without a draft accepts any expected revision.
[[nodiscard]] std::expected<int64_t, DraftSaveRefusal> save_doc_draft(Sqlite& db, const std::string& project_id,
                                                        const std::string& model,
                                                        std::optional<int64_t> expected_revision, int64_t now);
//! Records a snapshot at the draft's current revision (0 without one), then keeps only the
//! item's newest kDraftHistoryKeep snapshots. A failed prune fails, leaving the new row.
[[nodiscard]] DbResult snapshot_doc_draft(Sqlite& db, const std::string& project_id, const std::string& model, int64_t now);
//! The item's snapshots, newest first; any read failure fails the whole list.
[[nodiscard]] Result<std::vector<DraftHistoryEntry>> list_draft_history(Sqlite& db,
                                                                        const std::string& project_id);
//! The model text of one snapshot by id, whatever item it belongs to; none when absent or unreadable.
std::optional<std::string> read_draft_history_model(Sqlite& db, int64_t id);

}  // namespace qm
