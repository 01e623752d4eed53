#include "platform/scoped_bookmarks.h"

#include <algorithm>

#include "platform/dirs.h"
#include "platform/fs.h"

namespace qm {

ScopedBookmarks& ScopedBookmarks::instance() {
  static ScopedBookmarks store;
  return store;
}

std::string ScopedBookmarks::store_path() const {
  std::string dir = app_data_dir();
  if (dir.empty()) dir = private_temp_dir().value_or("");
  return path_join(dir, "scoped-bookmarks.json");
}

void ScopedBookmarks::load() {
  std::lock_guard lock(m_mu);
  m_paths.clear();
  const auto text = read_file(store_path());
  if (!text) return;
  const auto doc = nlohmann::ordered_json::parse(*text, nullptr, false);
  if (!doc.is_object() || !doc.contains("bookmarks") || !doc["bookmarks"].is_array()) return;
  for (const auto& b : doc["bookmarks"]) {
    if (b.is_string()) m_paths.push_back(b.get<std::string>());
  }
}

void ScopedBookmarks::save() {
  const std::string path = store_path();
  const auto slash = path.find_last_of('/');
  if (slash != std::string::npos) (void)create_dir_all(path.substr(0, slash));
  (void)write_file_atomic(path, nlohmann::ordered_json{{"bookmarks", m_paths}}.dump());
}

nlohmann::ordered_json ScopedBookmarks::command(std::string_view cmd, const nlohmann::ordered_json& args) {
  std::lock_guard lock(m_mu);
  const std::string path =
      args.is_object() && args.contains("path") && args["path"].is_string() ? args["path"].get<std::string>() : "";
  const auto it = std::find(m_paths.begin(), m_paths.end(), path);
  if (cmd == "grant" && !path.empty()) {
    if (it == m_paths.end()) {
      m_paths.push_back(path);
      save();
    }
    return nullptr;
  }
  if (cmd == "forget") {
    if (it != m_paths.end()) {
      m_paths.erase(it);
      save();
    }
    return nullptr;
  }
  if (cmd == "restore") return it != m_paths.end();
  return m_paths;  // list, restore_all
}

}  // namespace qm
