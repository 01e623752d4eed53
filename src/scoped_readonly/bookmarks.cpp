#include "scoped_readonly/bookmarks.h"

#include <set>

#include "lib/text.h"
#include "platform/dirs.h"
#include "platform/paths.h"
#include "lib/result.h"

namespace qm {

namespace {

// Guards the active bookmarks and, so that two forgets cannot undo each other, the whole
// read-change-write of the store file.
std::mutex g_store_mu;
std::set<std::string> g_active;  // stays empty on this platform

}  // namespace

std::expected<std::string, std::string> bookmark_store_path() {
  const std::string dir = app_data_dir();
  if (dir.empty()) return std::unexpected(std::string("unable to resolve the application data folder: no home folder"));
  return join_path(dir, "readonly-bookmarks.json");
}

StoreFile load_bookmark_store() {
  const auto path = bookmark_store_path();
  return path ? read_bookmark_file(*path) : StoreFile{};
}

std::expected<void, std::string> save_bookmark_store(const StoreFile& store) {
  const auto path = TRY(bookmark_store_path());
  return write_bookmark_file(path, store);
}

CmdResult cmd_grant_readonly_bookmark(CallCtx&, const Args& args) {
  if (trim_unicode_space(args.text("path")).empty()) return fail_text("路径为空");
  return fail_text("只读书签仅支持 macOS");
}

CmdResult cmd_restore_readonly_bookmarks(CallCtx&, const Args&) {
  (void)load_bookmark_store();  // read and discarded: nothing can be activated here
  return json::array();
}

CmdResult cmd_forget_readonly_bookmark(CallCtx&, const Args& args) {
  const std::string& path = args.text("path");
  std::lock_guard lock(g_store_mu);
  StoreFile store = load_bookmark_store();
  store.bookmarks.erase(path);
  if (auto r = save_bookmark_store(store); !r) return fail_text(r.error());
  g_active.erase(path);
  return json(nullptr);
}

}  // namespace qm
