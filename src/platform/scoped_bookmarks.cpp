/*
 * Keeps the granted paths in memory and answers text commands on them with JSON, both under one
 * lock. A command that changes the set rewrites the store file from memory. So load has to come
 * first: a grant saved before it would replace the grants already in the file.
 */
#include "platform/scoped_bookmarks.h"

#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace qm {

ScopedBookmarks& ScopedBookmarks::instance() {
  static ScopedBookmarks store;
  return store;
}

std::string ScopedBookmarks::store_path() const {
  std::string dir = app_data_dir();
  if (dir.empty()) dir = private_temp_dir().value_or("");
  return join_path(dir, "scoped-bookmarks.json");
}

void ScopedBookmarks::load() {
  std::lock_guard lock(m_mu);
  m_store = read_bookmark_file(store_path());
}

// Runs with m_mu already held by command; locking it here again would deadlock.
void ScopedBookmarks::save() {
  // The store only remembers what the page granted; a failed write loses nothing it needs now.
  (void)write_bookmark_file(store_path(), m_store);
}

nlohmann::ordered_json ScopedBookmarks::command(std::string_view cmd, const nlohmann::ordered_json& args) {
  std::lock_guard lock(m_mu);
  const std::string path =
      args.is_object() && args.contains("path") && args["path"].is_string() ? args["path"].get<std::string>() : "";
  auto& marks = m_store.bookmarks;
  if (cmd == "grant" && !path.empty()) {
    // Granting a known path inserts nothing and so writes nothing.
    if (marks.emplace(path, std::vector<uint8_t>{}).second) save();
    return nullptr;
  }
  if (cmd == "forget") {
    if (marks.erase(path) > 0) save();
    return nullptr;
  }
  if (cmd == "restore") return marks.contains(path);
  auto list = nlohmann::ordered_json::array();  // list, restore_all
  for (const auto& [p, data] : marks) list.push_back(p);
  return list;
}

}  // namespace qm
