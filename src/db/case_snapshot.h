#pragma once
// Everything the page keeps about an open case, read in one go when the case is opened.
#include <expected>
#include <string>
#include <vector>

#include "db/repo/case_info_repo.h"
#include "db/repo/note_repo.h"
#include "db/repo/project_repo.h"
#include "db/repo/watermark_repo.h"

namespace qm {

struct CaseSnapshot {
  CaseInfo info;
  std::vector<Project> projects;  //!< folders resolved against the case folder
  std::vector<Watermark> watermarks;
  std::vector<ProjectWatermark> project_watermarks;
  std::vector<WatermarkTemplate> watermark_templates;
  std::vector<CaseNote> notes;
};

//! Makes sure the case record exists (named default_name when it is written), repairs legacy
//! shot folders and in-case video names, then reads the snapshot. Runs on the open case's
//! connection with its lock held.
[[nodiscard]] Result<CaseSnapshot> read_case_snapshot(Sqlite& db, const std::string& default_name,
                                                      const std::string& case_dir);

//! Moves evidence items whose shot folder still has the old layout ("截图" with "z原始" and
//! "a缩放…") to the current one ("shots" with "raw" and "scaled-…"), on disk and in the rows.
[[nodiscard]] DbResult repair_legacy_shot_dirs(Sqlite& db, const std::string& case_dir);

}  // namespace qm
