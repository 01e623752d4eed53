#include "commands/db/tag_commands.h"

#include "db/repo/tag_repo.h"

namespace qm {

namespace {

json tag_list_json(const std::vector<ShotTag>& tags) {
  json out = json::array();
  for (const auto& t : tags) out.push_back(to_json(t, true));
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
  auto tags = list_tags_with_counts(ctx.conn);
  if (!tags) return fail_text(tags.error());
  return tag_list_json(*tags);
}

CmdResult db_tag_create(DbCtx& ctx, const Args& args) {
  TagFields fields = fields_of(args);
  fields.sort_order.reset();
  auto tag = tag_create(ctx.conn, fields);
  if (!tag) return fail_text(tag.error());
  return to_json(*tag, false);
}

CmdResult db_tag_update(DbCtx& ctx, const Args& args) {
  auto tag = tag_update(ctx.conn, args.integer("id"), fields_of(args));
  if (!tag) return fail_text(tag.error());
  return to_json(*tag, false);
}

CmdResult db_tag_delete(DbCtx& ctx, const Args& args) {
  auto summary = tag_delete(ctx.conn, args.integer("id"));
  if (!summary) return fail_text(summary.error());
  return json{{"unlinked", summary->unlinked}, {"repinned", summary->repinned}};
}

CmdResult db_tag_reorder(DbCtx& ctx, const Args& args) {
  auto tags = tag_reorder(ctx.conn, args.integers("ids"));
  if (!tags) return fail_text(tags.error());
  return tag_list_json(*tags);
}

}  // namespace qm
