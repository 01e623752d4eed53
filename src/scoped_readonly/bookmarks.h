#pragma once
// The store of read-only folder bookmarks. No bookmark can be granted on this platform, so the
// store only ever loses entries; its file is kept readable and writable for stores made elsewhere.
#include <expected>
#include <mutex>
#include <string>

#include "ipc/command.h"
#include "platform/bookmark_file.h"

namespace qm {

//! The application data folder joined with "readonly-bookmarks.json", or the failure text.
[[nodiscard]] std::expected<std::string, std::string> bookmark_store_path();
//! The store as saved; a missing, unreadable or malformed file is an empty store.
StoreFile load_bookmark_store();
//! Writes the store whole (temporary file and rename). The error is the failing step's text.
[[nodiscard]] std::expected<void, std::string> save_bookmark_store(const StoreFile& store);

//! Refuses every path: this platform grants no bookmarks.
[[nodiscard]] CmdResult cmd_grant_readonly_bookmark(CallCtx& ctx, const Args& args);
//! Activates nothing and answers an empty list.
[[nodiscard]] CmdResult cmd_restore_readonly_bookmarks(CallCtx& ctx, const Args& args);
//! Removes one path from the store and from the active bookmarks.
[[nodiscard]] CmdResult cmd_forget_readonly_bookmark(CallCtx& ctx, const Args& args);

}  // namespace qm
