/*
 * Keeps one draft row per evidence item and a separate table of snapshots. A save reads the stored
 * revision, compares it with the one the caller expects and upserts the model under the next
 * number. Saving records no snapshot: snapshot_doc_draft is a separate call, which stores the
 * model text it is given, not the one in the draft row, and takes only the revision from there.
 */
#include "db/repo/draft_repo.h"

namespace qm {

std::optional<DocDraft> read_doc_draft(Sqlite& db, const std::string& project_id) {
  auto st = db.prepare("SELECT model, revision FROM document_drafts WHERE project_id=?1");
  if (!st) return std::nullopt;
  st->bind(1, project_id);
  auto row = st->step();
  // The first test catches a failed step, the second a query that found no row.
  if (!row || !*row) return std::nullopt;
  auto model = st->get_text(0);
  auto revision = st->get_int(1);
  if (!model || !revision) return std::nullopt;
  return DocDraft{std::move(*model), *revision};
}

std::optional<int64_t> current_draft_revision(Sqlite& db, const std::string& project_id) {
  auto st = db.prepare("SELECT revision FROM document_drafts WHERE project_id=?1");
  if (!st) return std::nullopt;
  st->bind(1, project_id);
  auto row = st->step();
  if (!row || !*row) return std::nullopt;
  auto revision = st->get_int(0);
  if (!revision) return std::nullopt;
  return *revision;
}

std::expected<int64_t, DraftSaveRefusal> save_doc_draft(Sqlite& db, const std::string& project_id,
                                                        const std::string& model,
                                                        std::optional<int64_t> expected_revision, int64_t now) {
  // The caller holds the connection lock for the whole read-check-write, so no other save of
  // this process can come between the check and the write.
  const auto current = current_draft_revision(db, project_id);
  // With revision 5 stored, a save expecting 4 is refused and one expecting 5 writes 6. A save
  // that names no expected revision skips the check and replaces the stored draft.
  if (current && expected_revision && *expected_revision != *current) {
    return std::unexpected(DraftSaveRefusal{true, {}});
  }
  const int64_t next = current.value_or(0) + 1;
  // The conflict clause needs a unique constraint on project_id. It updates an existing row in
  // place and leaves that row's schema_version as it was.
  auto st = db.prepare(
      "INSERT INTO document_drafts (project_id, model, schema_version, revision, updated_ms)\n"
      "VALUES (?1, ?2, 1, ?3, ?4)\n"
      "ON CONFLICT(project_id) DO UPDATE SET\n"
      "model=excluded.model, revision=excluded.revision, updated_ms=excluded.updated_ms");
  if (!st) return std::unexpected(DraftSaveRefusal{false, st.error().detail});
  st->bind(1, project_id).bind(2, model).bind(3, next).bind(4, now);
  if (auto r = st->run(); !r) return std::unexpected(DraftSaveRefusal{false, r.error().detail});
  return next;
}

DbResult snapshot_doc_draft(Sqlite& db, const std::string& project_id, const std::string& model, int64_t now) {
  const int64_t revision = current_draft_revision(db, project_id).value_or(0);
  auto ins = TRY(db.prepare(
      "INSERT INTO document_draft_history (project_id, revision, model, saved_ms) VALUES (?1,?2,?3,?4)"));
  ins.bind(1, project_id).bind(2, revision).bind(3, model).bind(4, now);
  // Returning before the prune means that a failed insert costs the item none of its older
  // snapshots.
  if (auto r = ins.run(); !r) return r;
  // Snapshots taken within one millisecond tie on saved_ms: the later row (higher id) counts
  // as the newer one, so the row just inserted always survives.
  auto prune = TRY(db.prepare(
      "DELETE FROM document_draft_history WHERE project_id=?1 AND id NOT IN (\n"
      "SELECT id FROM document_draft_history WHERE project_id=?1 ORDER BY saved_ms DESC, id DESC LIMIT ?2)"));
  // The limit counts the row just inserted: with 30 snapshots stored, the insert makes 31 and the
  // prune deletes the oldest one.
  prune.bind(1, project_id).bind(2, kDraftHistoryKeep);
  return prune.run();
}

Result<std::vector<DraftHistoryEntry>> list_draft_history(Sqlite& db,
                                                          const std::string& project_id) {
  // This is the same order the prune uses, so the last entry listed is the next one to be dropped.
  auto st = TRY(db.prepare(
      "SELECT id, revision, saved_ms FROM document_draft_history\n"
      "WHERE project_id=?1 ORDER BY saved_ms DESC, id DESC"));
  st.bind(1, project_id);
  std::vector<DraftHistoryEntry> out;
  TRY(st.each([&](Stmt& row) -> DbResult {
    auto id = TRY(row.get_int(0));
    auto revision = TRY(row.get_int(1));
    auto saved = TRY(row.get_int(2));
    out.push_back({id, revision, saved});
    return {};
  }));
  return out;
}

std::optional<std::string> read_draft_history_model(Sqlite& db, int64_t id) {
  auto st = db.prepare("SELECT model FROM document_draft_history WHERE id=?1");
  if (!st) return std::nullopt;
  st->bind(1, id);
  auto row = st->step();
  if (!row || !*row) return std::nullopt;
  auto model = st->get_text(0);
  if (!model) return std::nullopt;
  return std::move(*model);
}

}  // namespace qm
