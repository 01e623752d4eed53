#pragma once
// Case-level settings kept as key and value texts in the meta table.
#include <expected>
#include <optional>
#include <string>

#include "db/sqlite.h"

namespace qm {

//! The value stored under key; none when the key has no row.
[[nodiscard]] Result<std::optional<std::string>> meta_get(Sqlite& db, const std::string& key);
//! Inserts the key or replaces its value.
[[nodiscard]] DbResult meta_set(Sqlite& db, const std::string& key, const std::string& value);

}  // namespace qm
