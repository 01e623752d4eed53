#pragma once
// The case record: one row of case_info per case database.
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
      field(&CaseInfo::id, "id", "id"),
      field(&CaseInfo::name, "name", "name"),
      field(&CaseInfo::alias, "alias", "alias"),
      field(&CaseInfo::case_number, "caseNumber", "case_number"),
      field(&CaseInfo::case_number_2, "caseNumber2", "case_number_2"),
      field(&CaseInfo::case_type, "caseType", "case_type"),
      field(&CaseInfo::law_firm, "lawFirm", "law_firm"),
      field(&CaseInfo::lawyer, "lawyer", "lawyer"),
      field(&CaseInfo::opposing_party, "opposingParty", "opposing_party"),
      field(&CaseInfo::applicant, "applicant", "applicant"),
      field(&CaseInfo::applicant_role, "applicantRole", "applicant_role"),
      field(&CaseInfo::third_party, "thirdParty", "third_party"),
      field(&CaseInfo::court, "court", "court"),
      field(&CaseInfo::amount, "amount", "amount"),
      field(&CaseInfo::status, "status", "status"),
      field(&CaseInfo::opened_at, "openedAt", "opened_at"),
      field(&CaseInfo::closed_at, "closedAt", "closed_at"),
      field(&CaseInfo::remark, "remark", "remark"),
      field(&CaseInfo::copy_videos_to_case, "copyVideosToCase", "copy_videos_to_case"),
      field(&CaseInfo::last_active_project_id, "lastActiveProjectId", "last_active_project_id"),
      field(&CaseInfo::created_ms, "createdMs", "created_ms"),
      field(&CaseInfo::updated_ms, "updatedMs", "updated_ms"),
  };
};

}  // namespace rec

//! The first case_info row; none when the table is empty.
[[nodiscard]] Result<std::optional<CaseInfo>> load_case_info(Sqlite& db);
//! Inserts the record unless a row with its id exists (which counts as success).
[[nodiscard]] DbResult ensure_case_info(Sqlite& db, const CaseInfo& c);
//! Overwrites every column but id and created_ms with the record and updated_ms = now; a
//! record whose id has no row is inserted whole. Answers the record with its new updatedMs.
[[nodiscard]] Result<CaseInfo> save_case_info(Sqlite& db, CaseInfo c);

}  // namespace qm
