#pragma once
// Reading case folders other than the open case: listing the case library, checking a folder
// before import, and the copy setting of a folder. Every connection here is its own, keyed
// and closed before the call returns; none touches the open case's state.
#include <expected>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "db/record.h"
#include "db/sqlite.h"
#include "lib/app_error.h"

namespace qm {

//! Opens and keys a case database with the given SQLITE_OPEN_* flags and a 1.5 s wait for a
//! locked file; none on any failure.
std::optional<Sqlite> open_case_db_with_flags(const std::string& path, int flags);

//! Opens and keys an existing case database read-write, never creating one; failures as
//! open_case_db's ("打开案件库失败: {}", "设置案件库密钥失败: {}").
[[nodiscard]] Result<Sqlite> open_existing_case_db(const std::string& path);

struct CaseFolderEntry {
  std::string dir;   //!< the library folder joined with the case folder's name
  std::string name;  //!< the case name from its database, else the folder's name
  int64_t created_ms = 0;
};

namespace rec {

template <>
struct Record<CaseFolderEntry> {
  static constexpr std::string_view name = "CaseFolderEntry";
  static constexpr auto fields = std::tuple{field(&CaseFolderEntry::dir, "dir", {}, kPath),
                                            field(&CaseFolderEntry::name, "name"),
                                            field(&CaseFolderEntry::created_ms, "createdMs")};
};

}  // namespace rec

//! The case folders directly below root (those with "_database/case.db" or the legacy
//! "_database/案件.db"), in listing order. Databases are read in parallel; a folder whose
//! database cannot be read is listed under its own name with createdMs 0. A root that cannot
//! be listed gives none.
std::vector<CaseFolderEntry> case_scan(const std::string& root);

//! Derives, in the background, the keys of the databases in the library folder that case_scan
//! listed last (kept in the cache folder), so that the first listing of a run finds them known
//! rather than deriving them while the user waits. A listing of that folder started meanwhile
//! waits for this work instead of doing it again. Answers when the work is done (at once when
//! no folder is known).
std::shared_future<void> warm_case_library_keys();

//! Checks that a folder holds a readable case database with a case record: DB.NOT_A_CASE_DB,
//! DB.OPEN_FAILED or DB.NO_CASE_INFO.
[[nodiscard]] std::expected<void, AppError> case_validate(const std::string& case_dir);

//! Whether the folder's case copies its videos into the case; the opener's text, or
//! "读取案件设置失败: {}".
[[nodiscard]] Result<bool> case_copy_setting(const std::string& case_dir);

//! The copy flag read on a connection: on when the case record's flag is not 0; a missing
//! record or a failed read counts as off.
bool read_copy_flag(Sqlite& db);

}  // namespace qm
