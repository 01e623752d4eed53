#include "scoped_readonly/bookmarks.h"

#include <set>

#include "lib/text.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace qm {

namespace {

// Guards the active bookmarks and, so that two forgets cannot undo each other, the whole
// read-change-write of the store file.
std::mutex g_store_mu;
std::set<std::string> g_active;  // stays empty on this platform

std::optional<StoreFile> read_map(const json& map) {
  if (!map.is_object()) return std::nullopt;
  StoreFile store;
  for (const auto& [path, bytes] : map.items()) {
    if (!bytes.is_array()) return std::nullopt;
    std::vector<uint8_t> data;
    data.reserve(bytes.size());
    for (const json& b : bytes) {
      if (!b.is_number_integer() || b.get<int64_t>() < 0 || b.get<int64_t>() > 255) return std::nullopt;
      data.push_back(static_cast<uint8_t>(b.get<int64_t>()));
    }
    store.bookmarks[path] = std::move(data);
  }
  return store;
}

}  // namespace

std::expected<std::string, std::string> bookmark_store_path() {
  const std::string dir = app_data_dir();
  if (dir.empty()) return std::unexpected(std::string("unable to resolve the application data folder: no home folder"));
  return join_path(dir, "readonly-bookmarks.json");
}

StoreFile load_bookmark_store() {
  const auto path = bookmark_store_path();
  if (!path) return {};
  const auto text = read_file(*path);
  if (!text) return {};
  // A second "bookmarks" key makes the file malformed; the parser alone would keep the last.
  int top_keys = 0;
  const auto count_keys = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::key && depth == 1 && parsed == "bookmarks") ++top_keys;
    return true;
  };
  const json doc = json::parse(*text, count_keys, false);
  if (doc.is_discarded() || top_keys > 1) return {};
  if (doc.is_object()) {
    const auto it = doc.find("bookmarks");
    if (it == doc.end()) return {};
    return read_map(*it).value_or(StoreFile{});
  }
  if (doc.is_array() && doc.size() == 1) return read_map(doc[0]).value_or(StoreFile{});
  return {};
}

std::string bookmark_store_text(const StoreFile& store) {
  json map = json::object();
  for (const auto& [path, bytes] : store.bookmarks) map[path] = bytes;
  return json{{"bookmarks", std::move(map)}}.dump(2);
}

std::expected<void, std::string> save_bookmark_store(const StoreFile& store) {
  const auto path = bookmark_store_path();
  if (!path) return std::unexpected(path.error());
  if (auto parent = parent_path(*path); parent && !parent->empty()) {
    if (auto r = create_dir_all(*parent); !r) return std::unexpected(os_error_text(r.error()));
  }
  if (auto r = write_file_atomic(*path, bookmark_store_text(store)); !r) {
    return std::unexpected(os_error_text(r.error()));
  }
  return {};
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
