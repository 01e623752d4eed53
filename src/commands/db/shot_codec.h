#pragma once
// The wire form of shots: the `Shot` record the page sends and receives, with its keys in
// their fixed order, and the page's JSON settings kept as the compact text the row stores.
#include <expected>
#include <optional>
#include <string>

#include "db/repo/shot_repo.h"
#include "lib/app_error.h"

namespace qm {

//! The nineteen camelCase keys in their order; absent values and numbers that are not finite
//! are written as null, the stored settings parsed back (text that is not JSON as null).
json shot_to_json(const Shot& shot);
json shots_to_json(const std::vector<Shot>& shots);
//! Reads the page's record: unknown keys ignored, the optional ones absent or null; the reader's
//! message on refusal.
[[nodiscard]] std::expected<Shot, std::string> shot_from_json(const json& v);
//! Argument check of a Shot record for command-table rows.
std::optional<std::string> check_shot(const json& v);

//! A number as shots write it: null when absent or not finite.
json optional_number(const std::optional<double>& v);

//! A JSON value in the stored form: compact text, none for null.
std::optional<std::string> stored_json_text(const json& v);

}  // namespace qm
