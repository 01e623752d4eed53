// What opening a case answers, and the repairs it makes on the way.
#include <gtest/gtest.h>

#include <filesystem>

#include "case_fixture.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// Each test plants rows and files while the case is closed, then opens it and compares the answer,
// the rows and the folders on disk. Whatever a test wants repaired must therefore be in place
// before its open().
class SnapshotTest : public CaseTest {
 protected:
  // A case whose database exists but which is not open.
  void SetUp() override {
    // The first open makes the database and its tables, which the helpers below insert into.
    // Closing it again makes the open inside the test the one that meets the planted state.
    open();
    ok("case_close");
  }
  void sql(const std::string& text) { ASSERT_TRUE(db().exec(text).has_value()) << text; }
  // An SQL NULL comes back as "<null>", so a comparison with an expected path fails readably
  // instead of throwing.
  std::string text(const std::string& q) { return db().query_text(q).value().value_or("<null>"); }
  std::string path(const std::string& rel) { return case_dir + "/" + rel; }
  // The id also serves as the item's name and working folder. Only the row is made, so a test that
  // needs the folder on disk writes files into it.
  void item(const std::string& id, const std::string& shots_dir) {
    sql("INSERT INTO projects (id,case_id,name,work_dir,screenshot_dir,out_dir,created_ms,updated_ms) VALUES ('" + id +
        "','case-1','" + id + "','" + id + "','" + shots_dir + "','',0,0)");
  }
  // Every shot belongs to file 1, so SetUpFile must have run before. Empty paths are stored as
  // NULL, which is how a shot without thumbnail or voice note is planted.
  void shot(int id, const std::string& rel, const std::string& thumb = "", const std::string& voice = "") {
    const auto q = [](const std::string& s) { return s.empty() ? std::string("NULL") : "'" + s + "'"; };
    sql("INSERT INTO shots (id,file_id,rel_path,thumb_rel_path,voice_rel_path,time_secs,name,created_ms,updated_ms) "
        "VALUES (" + std::to_string(id) + ",1," + q(rel) + "," + q(thumb) + "," + q(voice) + ",0,'s',0,0)");
  }
  // Tests that need shots call this themselves. The file belongs to the item "host", whose shot
  // folder already has the current name, so host itself needs no repair. Shots planted under
  // another item's folder still hang on host's video, which means their paths are found by folder
  // prefix and not by the item that owns them.
  void SetUpFile() {
    sql("INSERT INTO projects (id,case_id,name,work_dir,screenshot_dir,out_dir,created_ms,updated_ms) "
        "VALUES ('host','case-1','host','host','host/shots','',0,0);"
        "INSERT INTO videos (id,project_id,sort_seq,added_ms) VALUES ('v','host',0,0);"
        "INSERT INTO video_files (id,video_id,seq_index,file_name,created_ms) VALUES (1,'v',0,'f.mp4',0)");
  }
};

TEST_F(SnapshotTest, LegacyShotFolderMovesToTheCurrentLayout) {
  SetUpFile();
  // The stored folder ends in a slash, which must neither hide it from the repair nor survive in
  // the new value.
  item("Item1", "Item1/截图/");
  // These folders cover the renaming rules: "z原始" becomes "raw", and "a缩放" becomes "scaled-"
  // followed by whatever came after it, so "a缩放720" gives "scaled-720" and a bare "a缩放" gives
  // "scaled-". "z原始2" merely begins like a known name and is kept.
  for (const char* f : {"Item1/截图/z原始/a.png", "Item1/截图/a缩放720/b.png", "Item1/截图/a缩放/c.png",
                        "Item1/截图/z原始2/keep.png"}) {
    write_file(path(f), "x");
  }
  shot(2, "Item1/截图/z原始/a.png", "Item1/截图/z原始/.thumbs/a.jpg", "Item1/截图/z原始/a.m4a");
  shot(3, "Item1/截图/a缩放720/b.png", "Item1/截图/a缩放720/.thumbs/b.jpg");

  const json snap = open();
  EXPECT_TRUE(fs::exists(path("Item1/shots/raw/a.png")));
  EXPECT_TRUE(fs::exists(path("Item1/shots/scaled-720/b.png")));
  EXPECT_TRUE(fs::exists(path("Item1/shots/scaled-/c.png")));
  EXPECT_TRUE(fs::exists(path("Item1/shots/z原始2/keep.png")));
  EXPECT_FALSE(fs::exists(path("Item1/截图")));
  EXPECT_EQ(text("SELECT screenshot_dir FROM projects WHERE id='Item1'"), "Item1/shots");
  EXPECT_EQ(text("SELECT rel_path || '|' || thumb_rel_path || '|' || voice_rel_path FROM shots WHERE id=2"),
            "Item1/shots/raw/a.png|Item1/shots/raw/.thumbs/a.jpg|Item1/shots/raw/a.m4a");
  // In a scaled folder only rel_path follows the move and the thumbnail path keeps its old text,
  // whereas for the raw folder above all three paths change.
  EXPECT_EQ(text("SELECT rel_path || '|' || thumb_rel_path FROM shots WHERE id=3"),
            "Item1/shots/scaled-720/b.png|Item1/截图/a缩放720/.thumbs/b.jpg");
  // The row stores a path relative to the case, but the answer gives it absolute. Index 1 is
  // Item1, as host comes first.
  EXPECT_EQ(snap["projects"][1]["screenshotDir"], path("Item1/shots"));

  // Nothing is left to repair at the next open.
  ok("case_close");
  open();
  EXPECT_EQ(text("SELECT rel_path FROM shots WHERE id=2"), "Item1/shots/raw/a.png");
}

// The fault: a refused change of the shots' paths was ignored, so the item named the new folder
// while its shots still named the old one, and the open reported success.
TEST_F(SnapshotTest, ARefusedPathChangeFailsTheOpenAndChangesNoRow) {
  SetUpFile();
  item("Item1", "Item1/截图");
  write_file(path("Item1/截图/z原始/a.png"), "x");
  shot(2, "Item1/截图/z原始/a.png");
  // RAISE(ABORT) makes the update itself fail with this message. The trigger fires per row, so the
  // shot planted above is needed for the refusal to happen at all.
  sql("CREATE TRIGGER refuse BEFORE UPDATE OF rel_path ON shots BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_NE(err("case_open", {{"path", case_dir}})["detail"].get<std::string>().find("refused"), std::string::npos);
  EXPECT_EQ(text("SELECT screenshot_dir FROM projects WHERE id='Item1'"), "Item1/截图");
  EXPECT_EQ(text("SELECT rel_path FROM shots WHERE id=2"), "Item1/截图/z原始/a.png");

  // With the refusal gone, the next open completes the move from the folder already renamed.
  sql("DROP TRIGGER refuse");
  // The old folder is no longer on disk at this open, so the repair has to start from the folder
  // name still stored in the row.
  open();
  EXPECT_EQ(text("SELECT screenshot_dir FROM projects WHERE id='Item1'"), "Item1/shots");
  EXPECT_EQ(text("SELECT rel_path FROM shots WHERE id=2"), "Item1/shots/raw/a.png");
  EXPECT_TRUE(fs::exists(path("Item1/shots/raw/a.png")));
}

TEST_F(SnapshotTest, FolderPrefixesAreMatchedAsTextNotAsPatterns) {
  SetUpFile();
  item("A_B", "A_B/截图");
  // No files are written for these shots: their paths are rewritten from the rows alone, whether
  // or not the folder exists.
  shot(2, "A_B/截图/z原始/own.png");
  shot(3, "AxB/截图/z原始/other.png");        // "_" would match "x" as a LIKE pattern
  shot(4, "a_b/截图/z原始/case.png");         // LIKE would ignore the letter case
  shot(5, "A_B/截图/z原始/A_B/截图/z原始/deep.png");  // only the beginning is replaced
  open();
  EXPECT_EQ(text("SELECT group_concat(rel_path, ' ') FROM (SELECT rel_path FROM shots WHERE id>1 ORDER BY id)"),
            "A_B/shots/raw/own.png AxB/截图/z原始/other.png a_b/截图/z原始/case.png "
            "A_B/shots/raw/A_B/截图/z原始/deep.png");
}

TEST_F(SnapshotTest, BothFoldersPresentMergesWithoutOverwriting) {
  // No shots are planted here; this test is about files and the item's row. Both "截图" and "shots"
  // exist on disk, so a plain rename of the folder is not possible.
  item("Item1", "Item1/截图");
  write_file(path("Item1/截图/same.png"), "old");
  write_file(path("Item1/截图/moved.png"), "m");
  write_file(path("Item1/截图/z原始/r.png"), "r");
  write_file(path("Item1/shots/same.png"), "new");
  write_file(path("Item1/shots/raw/existing.png"), "e");
  open();
  // On a name clash both files survive with their own contents, the older one staying behind in
  // the old folder.
  EXPECT_EQ(read_file_or_empty(path("Item1/shots/same.png")), "new");
  EXPECT_EQ(read_file_or_empty(path("Item1/截图/same.png")), "old");
  EXPECT_TRUE(fs::exists(path("Item1/shots/moved.png")));
  // "raw" is taken, so the moved "z原始" keeps its name.
  EXPECT_TRUE(fs::exists(path("Item1/shots/z原始/r.png")));
  // The item names the new folder even though "截图" still holds the file that could not move.
  EXPECT_EQ(text("SELECT screenshot_dir FROM projects"), "Item1/shots");
}

TEST_F(SnapshotTest, FoldersThatOnlyLookLegacyAreLeftAlone) {
  // The last folder name must equal "截图"; "证据截图" only ends with it, so neither the row nor the
  // folders inside change.
  item("Longer", "Longer/证据截图");
  item("Missing", "Missing/截图");
  write_file(path("Longer/证据截图/z原始/a.png"), "x");
  open();
  EXPECT_TRUE(fs::exists(path("Longer/证据截图/z原始/a.png")));
  EXPECT_EQ(text("SELECT group_concat(screenshot_dir, ' ') FROM (SELECT screenshot_dir FROM projects ORDER BY id)"),
            "Longer/证据截图 Missing/shots");
  // The row of "Missing" moves on to "shots" although there is nothing to rename, and the repair
  // does not create the folder.
  EXPECT_FALSE(fs::exists(path("Missing")));
}

TEST_F(SnapshotTest, LegacyFoldersOutsideTheCaseAreNotTouched) {
  const std::string outside = home.root() + "/elsewhere";
  write_file(outside + "/截图/z原始/a.png", "x");
  // As text, "link/截图" lies inside the case. Only resolving the link shows that it leads out, so a
  // check of the stored string alone would let the outside folder be renamed.
  fs::create_symlink(outside, path("link"));
  item("Abs", outside + "/截图");
  item("Linked", "link/截图");
  item("Up", "../elsewhere/截图");
  open();
  EXPECT_TRUE(fs::exists(outside + "/截图/z原始/a.png"));
  EXPECT_FALSE(fs::exists(outside + "/shots"));
  // Ordered by id, the rows are Abs, Linked and Up: an absolute path, one through a link and one
  // climbing out with "..". Each keeps its stored text.
  EXPECT_EQ(text("SELECT group_concat(screenshot_dir, ' ') FROM (SELECT screenshot_dir FROM projects ORDER BY id)"),
            outside + "/截图 link/截图 ../elsewhere/截图");
}

TEST_F(SnapshotTest, RowsAreReadStrictlyAndSettingsLeniently) {
  // Neither the empty setting nor "bare" is JSON, so both read as null, while "{}" stays an empty
  // object. The shot folder is stored with a backslash and answered with a forward slash below the
  // case folder; the absolute working folder is answered unchanged.
  sql("INSERT INTO case_info (id,name,created_ms,updated_ms) VALUES ('case-9','other case',0,0);"
      "INSERT INTO projects (id,case_id,name,work_dir,screenshot_dir,out_dir,setting,dedup,annotate,created_ms,updated_ms)"
      " VALUES ('p','case-9','P','/abs/work','rel\\shots','','', 'bare', '{}',1,2);"
      "INSERT INTO videos (id,project_id,sort_seq,name,added_ms) VALUES ('late','p',5,'L',0),('early','p',-1,'E',0);");
  // Ids and insertion order run against seq_index: file 10 has 2 and file 11 has 1, so a.mp4 must
  // come first. The videos are planted likewise, with "early" at -1 inserted after "late" at 5.
  sql("INSERT INTO video_files (id,video_id,seq_index,file_name,created_ms,duration) VALUES "
      "(10,'late',2,'b.mp4',0,NULL),(11,'late',1,'a.mp4',0,12.5)");
  const json snap = open();
  ASSERT_EQ(snap["projects"].size(), 1u);  // an item of another case id is answered too
  const json& p = snap["projects"][0];
  EXPECT_TRUE(p["setting"].is_null());
  EXPECT_TRUE(p["dedup"].is_null());
  EXPECT_EQ(p["annotate"], json::object());
  EXPECT_EQ(p["workDir"], "/abs/work");
  EXPECT_EQ(p["screenshotDir"], case_dir + "/rel/shots");
  EXPECT_EQ(p["videos"][0]["id"], "early");
  EXPECT_EQ(p["videos"][1]["files"][0]["fileName"], "a.mp4");
  EXPECT_EQ(p["videos"][1]["files"][0]["duration"], 12.5);
  EXPECT_TRUE(p["videos"][1]["files"][1]["duration"].is_null());
  EXPECT_TRUE(p["videos"][1]["files"][1]["hashMs"].is_null());

  // A NULL where a text is required fails the read, naming the column; the open gives up its
  // connection, so no case is open afterwards.
  ok("case_close");
  sql("UPDATE projects SET current_video_id=NULL");
  const json e = err("case_open", {{"path", case_dir}});
  EXPECT_NE(e["detail"].get<std::string>().find("current_video_id"), std::string::npos) << e.dump();
  EXPECT_EQ(err("case_dir_get")["code"], "DB.NOT_OPEN");
}

TEST_F(SnapshotTest, CopiesFoundInTheCaseRepairVideoPaths) {
  SetUpFile();
  // The recorded original is gone and no copy is named, so the file name at the end of the
  // original path is all that links the row to videos/clip.mp4.
  sql("UPDATE video_files SET origin_filepath='/gone/clip.mp4', in_case_file_name='' WHERE id=1");
  write_file(path("videos/clip.mp4"), "x");
  ::testing::internal::CaptureStderr();
  const json snap = open();
  // This also ends the capture, so failure messages from the checks below reach the console again.
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("#[case] 视频路径自愈：修正 1 条记录（改用案件内副本）"), std::string::npos) << log;
  EXPECT_EQ(snap["case"]["copyVideosToCase"], true);
  EXPECT_EQ(snap["projects"][0]["videos"][0]["files"][0]["inCaseFileName"], "clip.mp4");
}

}  // namespace
}  // namespace qm::test
