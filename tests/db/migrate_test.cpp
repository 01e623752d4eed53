/*
 * Opens case databases left at older schema versions and checks what the migration made of their
 * rows, columns and version number. A shell script builds each old case, case_open upgrades it,
 * and a second connection from inspect() reads the tables directly, while the returned snapshot
 * shows what the page would get. A step that fails must leave the version before it, and a
 * database newer than the program must stay as it is. The last part tests the path normalization
 * by itself, without a database.
 */
#include "db/migrate.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "case_fixture.h"

namespace qm::test {
namespace {

// Cases at older schema versions, made by the fixture script from the migration steps.
class MigrationTest : public CaseTest {
 protected:
  // Builds one named fixture below the test's home folder and returns its path. The paths are
  // single-quoted for the shell, so spaces in them are harmless, but a quote character would break
  // the command. A failing script is recorded by EXPECT and the test runs on, so later failures
  // may only be its consequence.
  std::string fixture(const std::string& name) {
    const std::string out = home.root() + "/fixtures";
    const std::string cmd = std::string("CASE_DB_TOOL='") + QM_TESTS_BUILD_DIR + "/case_db_tool' bash '" +
                            QM_FIXTURES_DIR + "/make_case_dbs.sh' '" + out + "' " + name;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return out + "/" + name;
  }

  // A query that returns nothing gives -1, which keeps it apart from a real count of 0. A query
  // that fails throws from value() and ends the test.
  int64_t count(Sqlite& db, const std::string& sql) { return db.query_int(sql).value().value_or(-1); }
  // The "<null>" marker keeps a missing or NULL value apart from an empty string, which several
  // tests expect as a real result.
  std::string text(Sqlite& db, const std::string& sql) { return db.query_text(sql).value().value_or("<null>"); }
};

TEST_F(MigrationTest, EmptyFileReachesTheCurrentSchema) {
  const std::string dir = fixture("v0");
  open(dir);
  Sqlite db = inspect(dir);
  // The version is read through a separate connection, so it is the value stored in the file and
  // not one held by the open case.
  EXPECT_EQ(count(db, "PRAGMA user_version"), kSchemaVersion);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM pragma_table_info('projects') WHERE name IN ('assemble','compress')"), 0);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM case_info"), 1);
}

TEST_F(MigrationTest, FromVersion3TheFullTextIndexGoesAndFilesKeepTheirPath) {
  const std::string dir = fixture("v3");
  const json snap = open(dir);
  Sqlite db = inspect(dir);
  // Triggers are searched for along with the index tables, since one left behind would go on
  // writing to a table that no longer exists.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'shots_fts%' OR type='trigger'"), 0);
  EXPECT_EQ(count(db, "SELECT file_id FROM shots WHERE id=1"), 1);
  EXPECT_EQ(snap["projects"][0]["videos"][0]["files"][0]["originFilepath"], "/media/evidence/rec.mp4");
}

TEST_F(MigrationTest, FromVersion10RowsSurviveAndShotsFindTheirFile) {
  const std::string dir = fixture("v10");
  const json snap = open(dir);
  EXPECT_EQ(snap["case"]["name"], "旧案件");
  EXPECT_EQ(snap["case"]["alias"], "别名");
  // The old row is expected to come out with an empty string for this field, not null.
  EXPECT_EQ(snap["case"]["applicant"], "");
  EXPECT_EQ(snap["notes"].size(), 1u);
  EXPECT_EQ(snap["watermarks"].size(), 1u);
  ASSERT_EQ(snap["projects"].size(), 1u);
  const json& p = snap["projects"][0];
  EXPECT_EQ(p["remark"], "备注");
  EXPECT_TRUE(p["setting"].is_null());  // the empty default added by step 11
  ASSERT_EQ(p["videos"].size(), 2u);
  EXPECT_EQ(p["videos"][0]["id"], "v1");  // by sort_seq
  EXPECT_EQ(p["videos"][0]["kind"], "video");
  EXPECT_EQ(p["videos"][0]["files"][0]["originFilepath"], "/media/evidence/clip_a.mp4");
  EXPECT_EQ(p["videos"][0]["files"][0]["sizeBytes"], 1234);

  Sqlite db = inspect(dir);
  // "_" in a video name is a plain character, not a LIKE wildcard.
  EXPECT_EQ(count(db, "SELECT file_id FROM shots WHERE id=1"), 1);
  // Shots 1 and 2 must each reach their own file. If "_" matched any character, a name such as
  // clip_a would also fit a name that differs only at that place.
  EXPECT_EQ(count(db, "SELECT file_id FROM shots WHERE id=2"), 2);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM shots WHERE id=3"), 0);  // marked deleted before
  // The old inline note of shot 1 became its note.
  EXPECT_EQ(text(db, "SELECT body || '/' || purpose FROM shot_notes WHERE shot_id=1 AND kind='note'"), "旧备注/internal");
  EXPECT_EQ(text(db, "SELECT value FROM meta WHERE key='default_book_title'"), "证据册");
}

TEST_F(MigrationTest, FromVersion15AShotWithoutTimeIsKeptAtZero) {
  const std::string dir = fixture("v15");
  open(dir);
  Sqlite db = inspect(dir);
  EXPECT_EQ(count(db, "PRAGMA user_version"), kSchemaVersion);
  // The text joins id, file and time for each shot, so "11:7:0.0" is shot 11 on file 7 at zero.
  // Shot 12 keeps its 4.25, which shows that only the missing time was filled in. The inner ORDER
  // BY fixes the order in which the rows are joined.
  EXPECT_EQ(text(db, "SELECT group_concat(id || ':' || file_id || ':' || time_secs, ' ') FROM (SELECT * FROM shots ORDER BY id)"),
            "11:7:0.0 12:7:4.25");
}

TEST_F(MigrationTest, FromVersion26EmptySettingsDoNotStopTheDraftMove) {
  const std::string dir = fixture("v26");
  const json snap = open(dir);
  Sqlite db = inspect(dir);
  EXPECT_EQ(count(db, "PRAGMA user_version"), kSchemaVersion);
  // Only p-doc had a document in its settings, so a single draft row is expected, at revision 1
  // with updated_ms 3000. The items with empty or plain settings must not gain one.
  EXPECT_EQ(text(db, "SELECT group_concat(project_id || '=' || model || '@' || revision || '/' || updated_ms) FROM document_drafts"),
            "p-doc={\"v\":1,\"blocks\":[1,2]}@1/3000");
  // The document has left the settings, while the layout stored beside it is still there.
  EXPECT_EQ(text(db, "SELECT setting FROM projects WHERE id='p-doc'"), "{\"layout\":{\"cols\":2}}");
  EXPECT_EQ(text(db, "SELECT setting FROM projects WHERE id='p-empty'"), "");
  EXPECT_EQ(text(db, "SELECT setting FROM projects WHERE id='p-plain'"), "{\"layout\":{\"cols\":3}}");
  EXPECT_EQ(snap["projects"].size(), 3u);
}

TEST_F(MigrationTest, FromVersion28ShotPathsBecomeCaseRelative) {
  const std::string dir = fixture("v28");
  ::testing::internal::CaptureStderr();
  // The migration runs inside this call, so capturing stderr has to start before it and stop right
  // after. Otherwise the message about the removed shot would be missed.
  const json snap = open(dir);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("shot 6 removed: its path item/shots/raw/dup.png now belongs to shot 7"), std::string::npos) << log;

  Sqlite db = inspect(dir);
  // Once both paths are made relative, shots 6 and 7 would share one, so 6 is gone from the list.
  // Shot 4 lies outside the case and keeps its absolute path. The text also separates an empty
  // thumbnail path, as in shot 1, from NULL, as in shot 4.
  EXPECT_EQ(text(db, "SELECT group_concat(id || '=' || rel_path || '|' || COALESCE(thumb_rel_path,'NULL'), ' ') FROM "
                     "(SELECT * FROM shots ORDER BY id)"),
            "1=item/shots/raw/a.png| 2=item/shots/raw/b.png|item/shots/.thumbs/b.jpg 3=item/shots/raw/c.png| "
            "4=/elsewhere/d.png|NULL 5=item/shots/raw/e.png|NULL 7=item/shots/raw/dup.png|");
  // Everything else of the case is intact.
  EXPECT_EQ(snap["case"]["thirdParty"], "第三人");
  EXPECT_EQ(snap["case"]["lastActiveProjectId"], "p1");
  EXPECT_EQ(snap["projectWatermarks"][0]["visible"], false);
  EXPECT_EQ(snap["watermarkTemplates"][0]["id"], 4);
  EXPECT_EQ(snap["notes"][0]["content"], "n2");
  for (const char* table : {"shot_tag_links", "shot_notes", "shot_annotations", "video_categories", "video_file_trust",
                            "document_drafts", "document_draft_history"}) {
    // Exactly one row is expected in each table, so both a lost row and a duplicated one would
    // show.
    EXPECT_EQ(count(db, std::string("SELECT COUNT(*) FROM ") + table), 1) << table;
  }
  // The work done on reaching 29 is not repeated by a later open.
  ok("case_close");
  // Plants an absolute path in a case already at the current version. The path step would shorten
  // it to again.png, so finding it unchanged after the next open proves the step did not run.
  ASSERT_TRUE(db.exec("UPDATE shots SET rel_path='" + dir + "/again.png' WHERE id=1").has_value());
  open(dir);
  EXPECT_EQ(text(db, "SELECT rel_path FROM shots WHERE id=1"), dir + "/again.png");
}

TEST_F(MigrationTest, FailingStepLeavesThePreviousVersionAndIsTriedAgain) {
  const std::string dir = fixture("v1-clash");
  // The second attempt must fail with the same message, which shows that the first left neither a
  // raised version nor a half-open case behind.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const json e = err("case_open", {{"path", dir}});
    EXPECT_EQ(e["detail"], "数据库迁移失败: 迁移到 v2 失败: table case_notes already exists");
    EXPECT_EQ(err("case_dir_get")["code"], "DB.NOT_OPEN");
  }
  Sqlite db = inspect(dir);
  // Step 2 failed, so the file still says 1 and a later open starts again from that step.
  EXPECT_EQ(count(db, "PRAGMA user_version"), 1);
}

TEST_F(MigrationTest, NewerSchemaIsUsedUnchanged) {
  open();
  ok("case_close");
  {
    Sqlite db = inspect();
    // Raises the version and adds an unknown table and an absolute shot path. The path serves as a
    // probe, because any path normalization during the next open would change it.
    ASSERT_TRUE(db.exec("PRAGMA user_version = 31; CREATE TABLE from_the_future(x);"
                        "INSERT INTO shots (file_id, rel_path, time_secs, name, created_ms, updated_ms) "
                        "VALUES (1, '" + case_dir + "/abs.png', 0, 'n', 0, 0)").has_value());
  }
  open();
  Sqlite db = inspect();
  EXPECT_EQ(count(db, "PRAGMA user_version"), 31);
  EXPECT_EQ(text(db, "SELECT rel_path FROM shots"), case_dir + "/abs.png");
}

// A stored path, the case folder it is compared with, and the result expected.
struct PathCase {
  const char* stored;
  const char* prefix;
  const char* expected;
};

class NormalizePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(NormalizePath, MakesShotPathsCaseRelative) {
  EXPECT_EQ(normalize_case_rel_path(GetParam().stored, GetParam().prefix), GetParam().expected);
}

// Backslashes become slashes even when the path is not in the case, as with D:\other\x.png. The
// prefix match respects letter case and must end at a separator, so Cases/AB is not taken as
// inside Cases/A. A path equal to the case folder comes back whole instead of as an empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizePath,
    ::testing::Values(PathCase{"", "C:/Cases/A", ""},
                      PathCase{"C:\\Cases\\A\\item\\shots\\raw\\x.png", "C:/Cases/A", "item/shots/raw/x.png"},
                      PathCase{"\\\\?\\C:\\Cases\\A\\item\\shots\\raw\\x.png", "C:/Cases/A", "item/shots/raw/x.png"},
                      PathCase{"item\\shots\\x.png", "C:/Cases/A", "item/shots/x.png"},
                      PathCase{"D:\\other\\x.png", "C:/Cases/A", "D:/other/x.png"},
                      PathCase{"c:\\cases\\a\\x.png", "C:/Cases/A", "c:/cases/a/x.png"},
                      PathCase{"/home/u/Cases/A/item/x.png", "/home/u/Cases/A", "item/x.png"},
                      PathCase{"/home/u/Cases/AB/x.png", "/home/u/Cases/A", "/home/u/Cases/AB/x.png"},
                      PathCase{"/home/u/Cases/A", "/home/u/Cases/A", "/home/u/Cases/A"}));

}  // namespace
}  // namespace qm::test
