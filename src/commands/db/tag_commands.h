#pragma once
// Handlers of the tag dictionary commands of the open case.
#include "ipc/command.h"

namespace qm {

//! tag_list: the tags in list order, each with its shot count.
[[nodiscard]] CmdResult db_tag_list(DbCtx& ctx, const Args& args);
//! tag_create {name, name_long?, color?, shortcut?}: the new tag.
[[nodiscard]] CmdResult db_tag_create(DbCtx& ctx, const Args& args);
//! tag_update {id, name?, name_long?, color?, shortcut?, sort_order?}: the tag as stored.
[[nodiscard]] CmdResult db_tag_update(DbCtx& ctx, const Args& args);
//! tag_delete {id}: {unlinked, repinned}.
[[nodiscard]] CmdResult db_tag_delete(DbCtx& ctx, const Args& args);
//! tag_reorder {ids}: the tags in their new order, each with its shot count.
[[nodiscard]] CmdResult db_tag_reorder(DbCtx& ctx, const Args& args);

}  // namespace qm
