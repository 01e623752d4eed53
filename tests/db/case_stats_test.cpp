/*
 * Runs the case_stats command on case folders built on disk and compares its four counters:
 * videos, shots, tags and exports. The first three follow rows written with SQL, while exports
 * follows document files placed in the folder tree, so the tests set up the two sources
 * separately. The folder is passed by path, which lets the same request be made for an open case,
 * a closed one, or one that was never opened through the command. Where the database is missing or
 * cannot be read, the expected answer is zeros rather than an error.
 */
#include "db/case_stats.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "case_fixture.h"
#include "db/migrate.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

class StatsTest : public CaseTest {
 protected:
  // Sends the folder as case_dir instead of relying on the open case, so a test can ask about any
  // path.
  json stats(const std::string& dir) { return ok("case_stats", {{"case_dir", dir}}); }
};

TEST_F(StatsTest, MissingFolderCountsNothing) {
  EXPECT_EQ(stats(home.root() + "/nowhere"), (json{{"videos", 0}, {"shots", 0}, {"tags", 0}, {"exports", 0}}));
}

TEST_F(StatsTest, CountsVideosShotsLinkedTagsAndDocumentsWhileTheCaseIsOpen) {
  open();
  // Three tags exist but only two are linked, and tag 1 is linked to two shots. The expected 2
  // therefore shows that a tag counts once however many shots carry it, and not at all without a
  // link.
  ASSERT_TRUE(db().exec(
      "INSERT INTO projects (id,case_id,name,work_dir,screenshot_dir,out_dir,created_ms,updated_ms) VALUES ('p','case-1','p','p','','',0,0);"
      "INSERT INTO videos (id,project_id,sort_seq,added_ms) VALUES ('v1','p',0,0),('v2','p',1,0);"
      "INSERT INTO video_files (id,video_id,seq_index,file_name,created_ms) VALUES (1,'v1',0,'a',0);"
      "INSERT INTO shots (id,file_id,rel_path,time_secs,name,created_ms,updated_ms) VALUES (1,1,'a',0,'a',0,0),(2,1,'b',0,'b',0,0),(3,1,'c',0,'c',0,0);"
      "INSERT INTO shot_tags (id,name,created_ms,updated_ms) VALUES (1,'t1',0,0),(2,'t2',0,0),(3,'unused',0,0);"
      "INSERT INTO shot_tag_links (shot_id,tag_id,created_ms,updated_ms) VALUES (1,1,0,0),(2,1,0,0),(2,2,0,0);").has_value());
  // The upper-case extension checks that matching ignores case. The .txt file and the PDF under
  // _database must both stay out of the count.
  write_file(case_dir + "/p/output/Book.DOCX", "x");
  write_file(case_dir + "/p/output/book.pdf", "x");
  write_file(case_dir + "/p/output/notes.txt", "x");
  write_file(case_dir + "/_database/stray.pdf", "x");
  std::string deep = case_dir;
  for (int i = 1; i <= 9; ++i) {
    deep += "/d" + std::to_string(i);
    write_file(deep + "/at" + std::to_string(i) + ".docx", "x");  // depth 8 counts, 9 does not
  }
  // The 10 exports are the two documents in p/output plus one .docx in each of the folders d1 to
  // d8.
  const json expected = {{"videos", 2}, {"shots", 3}, {"tags", 2}, {"exports", 10}};
  EXPECT_EQ(stats(case_dir), expected);
  ok("case_close");  // a closed case in write-ahead-log mode reads the same
  EXPECT_EQ(stats(case_dir), expected);
}

TEST_F(StatsTest, ReadsAClosedCaseWhoseLogIsGone) {
  open();
  {
    // This second connection lives in its own block so that it is gone before case_close. SQLite
    // removes the -wal file when the last connection closes cleanly, and the check below needs it
    // removed.
    Sqlite c = inspect();
    ASSERT_TRUE(c.exec("INSERT INTO projects (id,case_id,name,work_dir,screenshot_dir,out_dir,created_ms,updated_ms) "
                       "VALUES ('p','case-1','p','p','','',0,0);"
                       "INSERT INTO videos (id,project_id,sort_seq,added_ms) VALUES ('v','p',0,0)").has_value());
  }
  ok("case_close");
  ASSERT_FALSE(fs::exists(case_db_path(case_dir) + "-wal"));
  EXPECT_EQ(stats(case_dir)["videos"], 1);
}

TEST_F(StatsTest, LegacyFileAndForeignPassphrase) {
  const std::string legacy = home.root() + "/cases/legacy";
  fs::create_directories(legacy + "/_database");
  {
    // The older file name is built by hand, with the migration steps run directly from version 0,
    // so the case is never opened by command before its videos are counted.
    auto db = open_case_db(legacy + "/_database/案件.db", false);
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(run_migration_steps(*db, 0, kSchemaVersion).has_value());
    ASSERT_TRUE(db->exec("INSERT INTO case_info (id,name,created_ms,updated_ms) VALUES ('c','n',0,0);"
                         "INSERT INTO projects (id,case_id,name,work_dir,screenshot_dir,out_dir,created_ms,updated_ms) "
                         "VALUES ('p','c','p','p','','',0,0);"
                         "INSERT INTO videos (id,project_id,sort_seq,added_ms) VALUES ('v','p',0,0)").has_value());
  }
  EXPECT_EQ(stats(legacy)["videos"], 1);

  const std::string foreign = home.root() + "/cases/foreign";
  fs::create_directories(foreign + "/_database");
  {
    auto db = Sqlite::open(foreign + "/_database/case.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(db.has_value());
    // A database keyed with another passphrase cannot be read by the command. Its one videos row
    // must not show up, yet out.pdf is still counted because exports do not depend on the
    // database.
    ASSERT_TRUE(db->key("another").has_value());
    ASSERT_TRUE(db->exec("CREATE TABLE videos(x); INSERT INTO videos VALUES (1)").has_value());
  }
  write_file(foreign + "/out.pdf", "x");
  EXPECT_EQ(stats(foreign), (json{{"videos", 0}, {"shots", 0}, {"tags", 0}, {"exports", 1}}));
}

}  // namespace
}  // namespace qm::test
