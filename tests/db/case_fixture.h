#pragma once
// Shared set-up of the case database tests: an isolated home, an App driven through the real
// dispatcher, and direct connections for looking at what a command stored.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db/case_files.h"
#include "platform/host.h"
#include "testkit/testkit.h"

namespace qm::test {

class CaseTest : public ::testing::Test {
 protected:
  IsolatedHome home;
  NullHost host;
  App app{host};
  std::string case_dir = home.root() + "/cases/案件A";

  Reply run(const std::string& cmd, json args = json::object()) { return call(app, cmd, std::move(args)); }

  //! The command's value; fails the test when it was refused.
  json ok(const std::string& cmd, json args = json::object()) {
    Reply r = run(cmd, std::move(args));
    EXPECT_TRUE(r.ok) << cmd << ": " << r.value.dump();
    return r.value;
  }

  //! The error object of a refused command; fails the test when it succeeded.
  json err(const std::string& cmd, json args = json::object()) {
    Reply r = run(cmd, std::move(args));
    EXPECT_FALSE(r.ok) << cmd << " succeeded: " << r.value.dump();
    return r.value;
  }

  json open(const std::string& dir) { return ok("case_open", {{"path", dir}}); }
  json open() { return open(case_dir); }

  //! A connection of its own to the case folder's database (foreign keys off, like any other
  //! connection but the open case's).
  Sqlite inspect(const std::string& dir) {
    auto db = open_case_db(case_db_path(dir), false);
    EXPECT_TRUE(db.has_value()) << (db ? "" : db.error().detail);
    return std::move(*db);
  }
  Sqlite inspect() { return inspect(case_dir); }

  //! One such connection to case_dir kept for the whole test (keying costs a key derivation).
  Sqlite& db() {
    if (!m_db) m_db = inspect();
    return *m_db;
  }

 private:
  std::optional<Sqlite> m_db;
};

//! A new evidence item record as the page makes it.
inline json project_record(const std::string& id, const std::string& case_dir, const std::string& name) {
  return json{{"id", id},
              {"caseId", "case-1"},
              {"name", name},
              {"currentVideoId", ""},
              {"workDir", case_dir + "/" + name},
              {"screenshotDir", case_dir + "/" + name + "/shots"},
              {"outDir", case_dir + "/" + name + "/output"},
              {"scaleCounter", 1},
              {"videoSort", {{"by", "manual"}, {"dir", 1}}},
              {"setting", json::object()},
              {"annotate", json::object()},
              {"dedup", json::object()},
              {"remark", ""},
              {"createdMs", 0},
              {"updatedMs", 0},
              {"videos", json::array()}};
}

}  // namespace qm::test
