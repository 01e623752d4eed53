#include "db/repo/case_info_repo.h"

#include "db/row_reader.h"

namespace qm {

Result<std::optional<CaseInfo>> load_case_info(Sqlite& db) {
  auto st = TRY(db.prepare(
      "SELECT id,name,alias,case_number,case_number_2,case_type,law_firm,lawyer,opposing_party,applicant,"
      "applicant_role,third_party,court,amount,status,opened_at,closed_at,remark,copy_videos_to_case,"
      "last_active_project_id,created_ms,updated_ms FROM case_info LIMIT 1"));
  auto row = TRY(st.step());
  if (!row) return std::optional<CaseInfo>();
  RowReader r(st);
  CaseInfo c;
  for (size_t i = 0; i < kCaseInfoTexts.size(); ++i) c.*kCaseInfoTexts[i] = r.text(static_cast<int>(i));
  c.copy_videos_to_case = r.flag(18);
  c.last_active_project_id = r.opt_text(19);
  c.created_ms = r.integer(20);
  c.updated_ms = r.integer(21);
  TRY(r.status());
  return std::optional<CaseInfo>(std::move(c));
}

DbResult ensure_case_info(Sqlite& db, const CaseInfo& c) {
  auto st = TRY(db.prepare(
      "INSERT OR IGNORE INTO case_info (id,name,alias,case_number,case_number_2,case_type,law_firm,lawyer,"
      "opposing_party,applicant,applicant_role,third_party,court,amount,status,opened_at,closed_at,remark,"
      "copy_videos_to_case,last_active_project_id,created_ms,updated_ms)\n"
      "         VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22)"));
  for (size_t i = 0; i < kCaseInfoTexts.size(); ++i) st.bind(static_cast<int>(i) + 1, c.*kCaseInfoTexts[i]);
  st.bind(19, c.copy_videos_to_case).bind(20, c.last_active_project_id).bind(21, c.created_ms).bind(22, c.updated_ms);
  return st.run();
}

Result<CaseInfo> save_case_info(Sqlite& db, CaseInfo c) {
  c.updated_ms = now_ms();
  {
    auto st = TRY(db.prepare(
        "UPDATE case_info SET name=?2,alias=?3,case_number=?4,case_number_2=?5,case_type=?6,law_firm=?7,"
        "lawyer=?8,opposing_party=?9,applicant=?10,applicant_role=?11,third_party=?12,court=?13,amount=?14,"
        "status=?15,opened_at=?16,closed_at=?17,remark=?18,copy_videos_to_case=?19,last_active_project_id=?20,"
        "updated_ms=?21 WHERE id=?1"));
    for (size_t i = 0; i < kCaseInfoTexts.size(); ++i) st.bind(static_cast<int>(i) + 1, c.*kCaseInfoTexts[i]);
    st.bind(19, c.copy_videos_to_case).bind(20, c.last_active_project_id).bind(21, c.updated_ms);
    TRY(st.run());
  }
  if (db.changes() == 0) {
    TRY(ensure_case_info(db, c));
  }
  return c;
}

}  // namespace qm
