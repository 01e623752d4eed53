#pragma once
// The per-user folders of the program on Linux.
#include <optional>
#include <string>

namespace qm {

inline constexpr const char* kAppIdentifier = "com.stillmaker.tool.v2";

//! ${XDG_DATA_HOME:-~/.local/share}/<identifier>: diagnostics, histories, bookmarks.
//! Empty when no home folder can be found.
std::string app_data_dir();
//! ${XDG_CACHE_HOME:-~/.cache}/<identifier>; used only as an upload write root.
std::string app_local_data_dir();
//! The user's home folder, or empty.
std::string home_dir();
//! The XDG documents folder, else ~/Documents; empty without a home folder.
std::string documents_dir();
//! A standard user folder by XDG name ("DESKTOP", "DOWNLOAD", "PICTURES", "VIDEOS", ...).
std::string xdg_user_dir(const std::string& name, const std::string& fallback);
//! The private temporary folder ${TMPDIR:-/tmp}/<identifier>-<uid>: created 0700 on first use
//! and refused (nullopt) unless it is a real folder owned by this user.
std::optional<std::string> private_temp_dir();
//! The path private_temp_dir answers, computed only: nothing is created or checked.
std::string private_temp_dir_path();

}  // namespace qm
