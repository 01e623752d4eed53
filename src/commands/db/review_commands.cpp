/*
 * Answers the review commands by reading arguments by name, calling repository functions on
 * `ctx.conn` and turning the result into JSON. `TRY` or `links_or_fail` ends a handler with the
 * error of a failed call, so the conversion to JSON runs only on success. Handlers with nothing to
 * return answer null. Nothing is kept between calls, and saving an annotation document ends by
 * running the read handler on the same connection.
 */
#include "commands/db/review_commands.h"

#include "commands/db/annotation_doc.h"
#include "commands/db/record_json.h"
#include "db/repo/annotation_repo.h"
#include "db/repo/json_fields.h"
#include "db/repo/shot_note_repo.h"
#include "db/repo/shot_repo.h"
#include "db/repo/shot_tag_links.h"
#include "ipc/record_write.h"

namespace qm {

namespace {

// A missing caption is an answer, not a failure: whether none was found or a blank body removed
// it, the page gets JSON null.
json optional_note_json(const std::optional<ShotNote>& n) { return n ? rec::to_json_of(*n) : json(nullptr); }

// Takes the Result unopened, so the error test must stay ahead of `*r`, which holds a value only
// on success.
template <class T>
CmdResult links_or_fail(const Result<T>& r) {
  if (!r) return fail(r.error());
  return rec::to_json_of(*r);
}

}  // namespace

std::optional<std::string> check_shot_note_input(const json& v) {
  return rec::check<ShotNoteInput>(v);
}

CmdResult db_shot_tags_map(DbCtx& ctx, const Args& args) {
  return rec::to_json_of(ShotTagsMap{TRY(shot_tags_map(ctx.conn, args.texts("project_ids")))});
}

CmdResult db_shot_tags_set(DbCtx& ctx, const Args& args) {
  return links_or_fail(
      shot_tags_set(ctx.conn, args.integer("shot_id"), args.integers("tag_ids"), args.opt_integer("primary_tag_id")));
}

CmdResult db_shot_tags_apply(DbCtx& ctx, const Args& args) {
  auto s = TRY(shot_tags_apply(ctx.conn, args.integers("shot_ids"), args.integers("add_tag_ids"),
                           args.integers("remove_tag_ids")));
  return rec::to_json_of(s);
}

CmdResult db_shot_tags_primary(DbCtx& ctx, const Args& args) {
  return links_or_fail(shot_tags_primary(ctx.conn, args.integer("shot_id"), args.integer("tag_id")));
}

CmdResult db_shot_tags_clear(DbCtx& ctx, const Args& args) {
  auto s = TRY(shot_tags_clear(ctx.conn, args.integers("shot_ids")));
  return rec::to_json_of(s);
}

CmdResult db_shot_caption_get(DbCtx& ctx, const Args& args) {
  auto caption = TRY(shot_caption_get(ctx.conn, args.integer("shot_id")));
  return optional_note_json(caption);
}

CmdResult db_shot_caption_set(DbCtx& ctx, const Args& args) {
  auto caption = TRY(shot_caption_set(ctx.conn, args.integer("shot_id"), args.text("body")));
  return optional_note_json(caption);
}

CmdResult db_shot_notes_list(DbCtx& ctx, const Args& args) {
  return rec::list_to_json(TRY(shot_notes_list(ctx.conn, args.integer("shot_id"))));
}

CmdResult db_shot_note_upsert(DbCtx& ctx, const Args& args) {
  // A record the reader refuses ends the call here, before the database is touched.
  auto input = TRY(uncoded(rec::from_json<ShotNoteInput>(args.raw("note"))));
  auto note = TRY(shot_note_upsert(ctx.conn, input));
  return rec::to_json_of(note);
}

CmdResult db_shot_note_delete(DbCtx& ctx, const Args& args) {
  TRY(shot_note_delete(ctx.conn, args.integer("note_id")));
  return json(nullptr);
}

CmdResult db_shot_notes_all(DbCtx& ctx, const Args& args) {
  return rec::list_to_json(TRY(shot_notes_all(ctx.conn, args.text("project_id"))));
}

CmdResult db_shot_annotation_get(DbCtx& ctx, const Args& args) {
  const int64_t shot_id = args.integer("shot_id");
  // `stored` must outlive the call below, which gets a pointer into its text; with no stored
  // document it gets a null pointer and time 0 instead of an error.
  auto stored = TRY(load_annotation(ctx.conn, shot_id));
  return shot_annotation_json(shot_id, stored ? &(stored)->text : nullptr, stored ? (stored)->updated_ms : 0);
}

CmdResult db_shot_annotation_save(DbCtx& ctx, const Args& args) {
  const int64_t shot_id = args.integer("shot_id");
  // Runs before the write, so a failure here ends the call with nothing stored.
  TRY(ensure_shot_exists(ctx.conn, shot_id));
  TRY(store_annotation(ctx.conn, shot_id, annotation_document_text(args.raw("items"))));
  // Reads the row back with the same arguments, of which the getter uses only `shot_id`, so the
  // answer shows what was stored rather than what was sent.
  return db_shot_annotation_get(ctx, args);
}

CmdResult db_shot_annotations_all(DbCtx& ctx, const Args& args) {
  auto rows = TRY(project_annotations(ctx.conn, args.text("project_id")));
  json out = json::array();
  for (const auto& r : rows) out.push_back(rec::to_json_of(ShotAnnotationItems{r.shot_id, annotation_row_items(r.text)}));
  return out;
}

CmdResult db_shot_annotated_ids(DbCtx& ctx, const Args& args) {
  auto ids = TRY(annotated_shot_ids(ctx.conn, args.text("project_id")));
  return json(ids);
}

CmdResult db_shot_set_focus(DbCtx& ctx, const Args& args) {
  TRY(shot_set_focus(ctx.conn, args.integer("shot_id"), args.text("purpose"), args.text("note")));
  return json(nullptr);
}

CmdResult db_shot_set_featured(DbCtx& ctx, const Args& args) {
  TRY(shot_set_featured(ctx.conn, args.integer("shot_id"), args.boolean("featured")));
  return json(nullptr);
}

}  // namespace qm
