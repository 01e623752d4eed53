/*
 * Answers the tag commands by passing their arguments to the tag repository on the open case's
 * connection and writing the result as JSON. Create and update read their optional fields through
 * one shared reader, while list and reorder share one array writer. An error from the repository
 * returns through TRY before a reply is built.
 */
#include "commands/db/tag_commands.h"

#include "db/repo/tag_repo.h"
#include "ipc/record_write.h"

namespace qm {

namespace {

// No tags give an empty array, not null.
json tag_list_json(const std::vector<ShotTag>& tags) {
  json out = json::array();
  for (const auto& t : tags) out.push_back(rec::to_json_of(ShotTagWithCount{t}));
  return out;
}

TagFields fields_of(const Args& args) {
  return {.name = args.opt_text("name"),
          .name_long = args.opt_text("name_long"),
          .color = args.opt_text("color"),
          .shortcut = args.opt_integer("shortcut"),
          .sort_order = args.opt_integer("sort_order")};
}

}  // namespace

CmdResult db_tag_list(DbCtx& ctx, const Args&) {
  auto tags = TRY(list_tags_with_counts(ctx.conn));
  return tag_list_json(tags);
}

CmdResult db_tag_create(DbCtx& ctx, const Args& args) {
  TagFields fields = fields_of(args);
  // The shared reader also picks up sort_order, so it is cleared here and a value sent with a
  // create has no effect.
  fields.sort_order.reset();
  auto tag = TRY(tag_create(ctx.conn, fields));
  return rec::to_json_of(tag);
}

CmdResult db_tag_update(DbCtx& ctx, const Args& args) {
  auto tag = TRY(tag_update(ctx.conn, args.integer("id"), fields_of(args)));
  return rec::to_json_of(tag);
}

CmdResult db_tag_delete(DbCtx& ctx, const Args& args) {
  auto summary = TRY(tag_delete(ctx.conn, args.integer("id")));
  return rec::to_json_of(summary);
}

CmdResult db_tag_reorder(DbCtx& ctx, const Args& args) {
  auto tags = TRY(tag_reorder(ctx.conn, args.integers("ids")));
  return tag_list_json(tags);
}

}  // namespace qm
