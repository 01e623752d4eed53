#pragma once
// Folder bookmarks of the host. Sandboxed platforms need them to reach folders again after a
// restart; here every folder is reachable, so the store only remembers what the page granted.
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/bookmark_file.h"

namespace qm {

class ScopedBookmarks {
 public:
  //! The process's store, in the application data folder ("scoped-bookmarks.json"), or in the
  //! private temporary folder when there is none.
  static ScopedBookmarks& instance();
  //! Reads the store; a missing or unreadable file is an empty store.
  void load();
  //! Answers "grant" {path}, "forget" {path}, "list", "restore" {path}, "restore_all".
  nlohmann::ordered_json command(std::string_view cmd, const nlohmann::ordered_json& args);
  std::string store_path() const;

 private:
  void save();
  std::mutex m_mu;
  StoreFile m_store;  // the data of each bookmark stays empty here
};

}  // namespace qm
