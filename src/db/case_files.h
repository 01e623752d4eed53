#pragma once
// Where a case folder keeps its database, and how any case database is opened and keyed.
#include <expected>
#include <string>

#include "db/sqlite.h"

namespace qm {

inline constexpr const char* kDefaultCaseDbPassphrase = "lumen-starkel";

//! The passphrase every case database is keyed with: the setting
//! QUILLMARK_CASE_DB_PASSPHRASE when set and not empty, else the default. Never logged.
std::string case_db_passphrase();

//! Keys a connection to the case database at `path` with the case passphrase. The key of an
//! existing file is derived once per run for its salt and then given raw (see the source).
DbResult key_case_db(Sqlite& db, const std::string& path);

//! "<case>/_database/case.db"; the legacy "<case>/_database/案件.db" when only it is a file.
std::string case_db_path(const std::string& case_dir);

//! Opens and keys a case database that is not the open case: read-only alone when asked,
//! else read-write and create. No journal mode, foreign keys or migration. Failures:
//! "打开案件库失败: {}", "设置案件库密钥失败: {}".
std::expected<Sqlite, std::string> open_case_db(const std::string& path, bool read_only);

}  // namespace qm
