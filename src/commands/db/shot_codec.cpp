/*
 * Converts shots between their typed record and JSON through the shared record helpers, adding the
 * null handling for absent numbers and settings.
 */
#include "commands/db/shot_codec.h"

#include "commands/db/record_json.h"
#include "db/repo/json_fields.h"

namespace qm {

json optional_number(const std::optional<double>& v) { return v ? rec::json_detail::number(*v) : json(nullptr); }

std::optional<std::string> stored_json_text(const json& v) {
  // Null means no setting, so it yields no text rather than the four letters `null`.
  if (v.is_null()) return std::nullopt;
  return jf::compact(v);
}

json shot_to_json(const Shot& s) { return rec::to_json_of(s); }

json shots_to_json(const std::vector<Shot>& shots) { return rec::list_to_json(shots); }

std::expected<Shot, std::string> shot_from_json(const json& v) { return rec::from_json<Shot>(v); }

std::optional<std::string> check_shot(const json& v) { return rec::check<Shot>(v); }

}  // namespace qm
