#pragma once
// The case record: one row of case_info per case database.
#include <array>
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

//! The 18 texts in record order (also the order of the columns the statements name first).
inline const std::array<std::string CaseInfo::*, 18> kCaseInfoTexts = {
    &CaseInfo::id,          &CaseInfo::name,        &CaseInfo::alias,           &CaseInfo::case_number,
    &CaseInfo::case_number_2, &CaseInfo::case_type, &CaseInfo::law_firm,        &CaseInfo::lawyer,
    &CaseInfo::opposing_party, &CaseInfo::applicant, &CaseInfo::applicant_role, &CaseInfo::third_party,
    &CaseInfo::court,       &CaseInfo::amount,      &CaseInfo::status,          &CaseInfo::opened_at,
    &CaseInfo::closed_at,   &CaseInfo::remark,
};

//! The first case_info row; none when the table is empty.
[[nodiscard]] Result<std::optional<CaseInfo>> load_case_info(Sqlite& db);
//! Inserts the record unless a row with its id exists (which counts as success).
[[nodiscard]] DbResult ensure_case_info(Sqlite& db, const CaseInfo& c);
//! Overwrites every column but id and created_ms with the record and updated_ms = now; a
//! record whose id has no row is inserted whole. Answers the record with its new updatedMs.
[[nodiscard]] Result<CaseInfo> save_case_info(Sqlite& db, CaseInfo c);

}  // namespace qm
