#pragma once
// Where a case folder keeps its database, and how any case database is opened and keyed.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "hash/pbkdf2_sha512.h"

namespace qm {

inline constexpr const char* kDefaultCaseDbPassphrase = "lumen-starkel";
//! How long a connection to a case database waits for another connection's lock on the file.
inline constexpr int kCaseDbBusyMs = 5000;

//! The passphrase every case database is keyed with: the setting
//! QUILLMARK_CASE_DB_PASSPHRASE when set and not empty, else the default. Never logged.
std::string case_db_passphrase();

//! Keys a connection to the case database at `path` with the case passphrase. The key of an
//! existing file is derived once per run for its salt and then given raw (see the source).
[[nodiscard]] DbResult key_case_db(Sqlite& db, const std::string& path);

//! The salt at the head of a case database file; none for a file that cannot be read, is
//! shorter than 16 bytes, or is a plain database (it begins with "SQLite format 3\0").
std::optional<KdfSalt> case_db_salt(const std::string& path);

//! Of the salts, those whose keys this run has not yet derived for the case passphrase, each
//! once, in their first order.
std::vector<KdfSalt> case_keys_missing(std::span<const KdfSalt> salts);

//! Derives the keys of the salts that are missing, all at once, and remembers them for the run,
//! where key_case_db finds them. A caller spreading salts over threads gives each thread whole
//! groups of case_key_group() salts.
void remember_case_keys(std::span<const KdfSalt> salts);

//! How many salts one derivation computes for about the price of one.
size_t case_key_group();

//! "<case>/_database/case.db"; the legacy "<case>/_database/案件.db" when only it is a file.
std::string case_db_path(const std::string& case_dir);

//! Opens and keys a case database that is not the open case: read-only alone when asked,
//! else read-write and create. No journal mode, foreign keys or migration. Failures:
//! "打开案件库失败: {}", "设置案件库密钥失败: {}".
[[nodiscard]] Result<Sqlite> open_case_db(const std::string& path, bool read_only);

}  // namespace qm
