#pragma once
// The case record: one row of case_info per case database.
#include <expected>
#include <optional>
#include <string>

#include "db/sqlite.h"
#include "lib/app_error.h"

namespace qm {

struct CaseInfo {
  std::string id, name, alias, case_number, case_number_2, case_type, law_firm, lawyer, opposing_party,
      applicant, applicant_role, third_party, court, amount, status, opened_at, closed_at, remark;
  bool copy_videos_to_case = false;
  std::optional<std::string> last_active_project_id;
  int64_t created_ms = 0;
  int64_t updated_ms = 0;
};

json to_json(const CaseInfo& c);
[[nodiscard]] std::expected<CaseInfo, std::string> case_info_from_json(const json& v);
std::optional<std::string> check_case_info(const json& v);

//! The first case_info row; none when the table is empty.
[[nodiscard]] std::expected<std::optional<CaseInfo>, std::string> load_case_info(Sqlite& db);
//! Inserts the record unless a row with its id exists (which counts as success).
[[nodiscard]] DbResult ensure_case_info(Sqlite& db, const CaseInfo& c);
//! Overwrites every column but id and created_ms with the record and updated_ms = now; a
//! record whose id has no row is inserted whole. Answers the record with its new updatedMs.
[[nodiscard]] std::expected<CaseInfo, std::string> save_case_info(Sqlite& db, CaseInfo c);

}  // namespace qm
