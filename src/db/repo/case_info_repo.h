#pragma once
// The case record: one row of case_info per case database.
#include <array>
#include <expected>
#include <optional>
#include <string>

#include "db/record.h"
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

namespace rec {

template <>
struct Record<CaseInfo> {
  static constexpr std::string_view name = "CaseInfo";
  static constexpr std::string_view table = "case_info";
  static constexpr auto fields = std::tuple{
      field(&CaseInfo::id, "id"),
      field(&CaseInfo::name, "name"),
      field(&CaseInfo::alias, "alias"),
      field(&CaseInfo::case_number, "caseNumber"),
      field(&CaseInfo::case_number_2, "caseNumber2"),
      field(&CaseInfo::case_type, "caseType"),
      field(&CaseInfo::law_firm, "lawFirm"),
      field(&CaseInfo::lawyer, "lawyer"),
      field(&CaseInfo::opposing_party, "opposingParty"),
      field(&CaseInfo::applicant, "applicant"),
      field(&CaseInfo::applicant_role, "applicantRole"),
      field(&CaseInfo::third_party, "thirdParty"),
      field(&CaseInfo::court, "court"),
      field(&CaseInfo::amount, "amount"),
      field(&CaseInfo::status, "status"),
      field(&CaseInfo::opened_at, "openedAt"),
      field(&CaseInfo::closed_at, "closedAt"),
      field(&CaseInfo::remark, "remark"),
      field(&CaseInfo::copy_videos_to_case, "copyVideosToCase"),
      field(&CaseInfo::last_active_project_id, "lastActiveProjectId"),
      field(&CaseInfo::created_ms, "createdMs"),
      field(&CaseInfo::updated_ms, "updatedMs"),
  };
};

}  // namespace rec

//! The 18 texts in record order (also the order of the columns the statements name first).
inline const std::array<std::string CaseInfo::*, 18> kCaseInfoTexts = {
    &CaseInfo::id,          &CaseInfo::name,        &CaseInfo::alias,           &CaseInfo::case_number,
    &CaseInfo::case_number_2, &CaseInfo::case_type, &CaseInfo::law_firm,        &CaseInfo::lawyer,
    &CaseInfo::opposing_party, &CaseInfo::applicant, &CaseInfo::applicant_role, &CaseInfo::third_party,
    &CaseInfo::court,       &CaseInfo::amount,      &CaseInfo::status,          &CaseInfo::opened_at,
    &CaseInfo::closed_at,   &CaseInfo::remark,
};

//! The first case_info row; none when the table is empty.
[[nodiscard]] std::expected<std::optional<CaseInfo>, std::string> load_case_info(Sqlite& db);
//! Inserts the record unless a row with its id exists (which counts as success).
[[nodiscard]] DbResult ensure_case_info(Sqlite& db, const CaseInfo& c);
//! Overwrites every column but id and created_ms with the record and updated_ms = now; a
//! record whose id has no row is inserted whole. Answers the record with its new updatedMs.
[[nodiscard]] std::expected<CaseInfo, std::string> save_case_info(Sqlite& db, CaseInfo c);

}  // namespace qm
