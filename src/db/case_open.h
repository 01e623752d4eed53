#pragma once
// Opening and closing the process-wide open case.
#include <string>

#include "db/case_db.h"

namespace qm {

//! Opens (creating when missing), keys, configures and migrates the case folder's database
//! and makes it the open case's connection. The failure text names the step that failed
//! ("已有打开的数据库，请先关闭" when a case is open already); nothing of CaseDb changes then.
[[nodiscard]] DbResult open_case_connection(CaseDb& case_db, const std::string& case_dir);

//! Takes the connection out, folds the write-ahead log into the file (a failure is ignored),
//! closes it and forgets the case folder. Succeeds when no case is open too.
void close_case(CaseDb& case_db);

}  // namespace qm
