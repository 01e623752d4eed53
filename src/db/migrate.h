#pragma once
// The case database schema is built by an append-only list of steps; the pragma user_version
// names the last step that committed. Every open of a case brings its database to the newest.
#include <string>
#include <string_view>

#include "db/sqlite.h"

namespace qm {

inline constexpr int kSchemaVersion = 29;

//! The SQL script of step k (1..kSchemaVersion); an empty script only advances the version.
std::string_view migration_step_sql(int k);

//! Runs steps from+1..to, each in a deferred transaction of its own that also sets
//! user_version; a failing step rolls back and ends the run with its text.
[[nodiscard]] DbResult run_migration_steps(Sqlite& db, int from, int to);

//! Brings a case database of any older version (or a new empty file) to kSchemaVersion; the
//! open that reaches it also drops legacy columns and makes stored shot paths case-relative.
//! A database already at 29 or newer costs one read of user_version.
[[nodiscard]] DbResult migrate(Sqlite& db, const std::string& case_dir);

//! A stored shot path made relative to the case folder prefix (forward slashes, no trailing
//! slash): "\" becomes "/", a leading "//?/" goes, then the prefix and its "/" go.
std::string normalize_case_rel_path(std::string_view stored, std::string_view prefix);

}  // namespace qm
