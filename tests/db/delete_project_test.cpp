// Deleting an evidence item removes exactly its own rows, folder and copies, and refuses work
// folders that would take anything else with them.
#include <gtest/gtest.h>

#include <filesystem>

#include "case_fixture.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// Opens a fresh case for every test and offers helpers that insert items and video copies straight
// into the tables. Deletion then goes through the real command, and its effect is read back from
// both the rows and the disk.
class DeleteItemTest : public CaseTest {
 protected:
  void SetUp() override { open(); }

  void sql(const std::string& text) { ASSERT_TRUE(db().exec(text).has_value()) << text; }

  // The id doubles as the item's name, through the repeated ?1. The work_dir is stored exactly as
  // given, so a test can plant paths that are absolute, empty or lead outside the case.
  void add_item(const std::string& id, const std::string& work_dir) {
    auto st = db().prepare("INSERT INTO projects (id,case_id,name,work_dir,screenshot_dir,out_dir,created_ms,updated_ms) "
                         "VALUES (?1,'case-1',?1,?2,'','',0,0)");
    ASSERT_TRUE(st.has_value());
    st->bind(1, id).bind(2, work_dir);
    ASSERT_TRUE(st->run().has_value());
  }

  // A video of the item with one file whose copy in the case is named in_case.
  void add_copy(const std::string& item, int id, const std::string& in_case) {
    // The number builds the video's text key, so id 4 gives video 'v4' and file row 4. Ids must
    // therefore be unique across all items of a test, not just within one.
    auto st = db().prepare("INSERT INTO videos (id,project_id,sort_seq,added_ms) VALUES ('v'||?1,?2,?1,0)");
    ASSERT_TRUE(st.has_value());
    st->bind(1, static_cast<int64_t>(id)).bind(2, item);
    ASSERT_TRUE(st->run().has_value());
    auto f = db().prepare("INSERT INTO video_files (id,video_id,seq_index,file_name,in_case_file_name,created_ms) "
                        "VALUES (?1,'v'||?1,0,'f',?2,0)");
    ASSERT_TRUE(f.has_value());
    f->bind(1, static_cast<int64_t>(id)).bind(2, in_case);
    ASSERT_TRUE(f->run().has_value());
  }

  std::string path(const std::string& rel) { return case_dir + "/" + rel; }
  // Gives -1 when the query yields no value, which no COUNT(*) can return, so a missing result
  // cannot pass for zero.
  int64_t rows(const std::string& q) { return db().query_int(q).value().value_or(-1); }
};

TEST_F(DeleteItemTest, RemovesExactlyItsOwnRowsFolderAndCopies) {
  add_item("p1", "Item1");
  add_item("p2", "Item2");
  // The three copies of p1 cover three outcomes. a.mp4 belongs to it alone and goes, shared.mp4 is
  // also named by p2 and stays, and ../outside.mp4 resolves from videos/ to a file beside that
  // folder and stays.
  add_copy("p1", 1, "a.mp4");
  add_copy("p1", 2, "shared.mp4");
  add_copy("p1", 3, "../outside.mp4");
  add_copy("p2", 4, "b.mp4");
  add_copy("p2", 5, "shared.mp4");
  sql("INSERT INTO shots (file_id,rel_path,time_secs,name,created_ms,updated_ms) VALUES (1,'Item1/shots/s.png',0,'s',0,0);"
      "INSERT INTO document_draft_history (project_id,revision,model,saved_ms) VALUES ('p1',1,'{}',0);"
      "INSERT INTO document_drafts (project_id,model,updated_ms) VALUES ('p1','{}',0);");
  for (const char* f : {"Item1/shots/s.png", "Item1/output/book.docx", "Item2/shots/t.png", "videos/a.mp4",
                        "videos/b.mp4", "videos/shared.mp4", "outside.mp4"}) {
    write_file(path(f), "x");
  }

  EXPECT_TRUE(ok("case_delete_project", {{"project_id", "p1"}}).is_null());

  EXPECT_FALSE(fs::exists(path("Item1")));
  EXPECT_FALSE(fs::exists(path("videos/a.mp4")));
  for (const char* kept : {"Item2/shots/t.png", "videos/b.mp4", "videos/shared.mp4", "outside.mp4",
                           "_database/case.db"}) {
    EXPECT_TRUE(fs::exists(path(kept))) << kept;
  }
  EXPECT_EQ(rows("SELECT COUNT(*) FROM projects"), 1);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM videos WHERE project_id='p1'"), 0);
  // Five file rows were added, three of them for p1, so the two of p2 remain.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM video_files"), 2);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM shots"), 0);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM document_drafts"), 0);
  // The saved draft history outlives the item, although its current draft in document_drafts is
  // removed.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM document_draft_history"), 1);
}

TEST_F(DeleteItemTest, FolderAlreadyGoneOrGivenAbsoluteInsideTheCase) {
  add_item("gone", "NeverMade");
  // A work folder that does not exist is no obstacle: the command succeeds and the row still goes.
  EXPECT_TRUE(ok("case_delete_project", {{"project_id", "gone"}}).is_null());
  // An absolute path is accepted here because it lies inside the case folder. The refusal table
  // below holds the absolute paths that do not.
  add_item("abs", case_dir + "/Item3");
  write_file(path("Item3/shots/x.png"), "x");
  EXPECT_TRUE(ok("case_delete_project", {{"project_id", "abs"}}).is_null());
  EXPECT_FALSE(fs::exists(path("Item3")));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM projects"), 0);
}

TEST_F(DeleteItemTest, UnknownItem) {
  EXPECT_EQ(err("case_delete_project", {{"project_id", "nope"}}),
            (json{{"code", "DB.DELETE_FAILED"}, {"detail", "查询证据项失败: Query returned no rows"}}));
}

TEST_F(DeleteItemTest, LinkedWorkFolderGoesWithoutWhatItPointsAt) {
  const std::string outside = home.root() + "/precious";
  write_file(outside + "/keep.txt", "x");
  fs::create_symlink(outside, path("linked"));
  add_item("p1", "linked");
  EXPECT_TRUE(ok("case_delete_project", {{"project_id", "p1"}}).is_null());
  // symlink_status looks at the link itself. A plain exists(path) follows the link, so it would
  // also report false for a link left behind with its target gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(path("linked"))));
  EXPECT_TRUE(fs::exists(outside + "/keep.txt"));
}

// One work folder that must be refused, with the exact message expected. The name becomes part of
// the test name and also selects the item to delete.
struct Refusal {
  const char* name;
  const char* work_dir;  // "@" stands for the case folder
  const char* detail;
};

class RefusedWorkFolder : public DeleteItemTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedWorkFolder, ChangesNothing) {
  const auto& c = GetParam();
  std::string work = c.work_dir;
  // The case folder is only known at run time, so the table holds a placeholder that is filled in
  // here.
  if (const auto at = work.find('@'); at != std::string::npos) work.replace(at, 1, case_dir);
  const std::string outside = home.root() + "/outside";
  write_file(outside + "/Item1/keep.txt", "x");
  // Makes "via" look like a folder of the case while it leads outside. The item via/Item1 then
  // points at a real file, which would be lost if only the text of the path were checked.
  fs::create_symlink(outside, path("via"));
  add_item("other", "Other/Item");
  add_item("parent", "Shared");
  add_item("child", "Shared/Child");
  add_item("p1", work);
  for (const char* f : {"_database/keep", "videos/keep", "原始视频/keep", "Other/Item/keep", "Shared/Child/keep"}) {
    write_file(path(f), "x");
  }

  // This case turns the overlap round: the deleted item is "parent" at Shared, which holds the
  // child's Shared/Child. The p1 row is added all the same, so the count of four items holds for
  // every case.
  const std::string id = std::string(c.name) == "ContainsAnotherItem" ? "parent" : "p1";
  EXPECT_EQ(err("case_delete_project", {{"project_id", id}}),
            (json{{"code", "DB.DELETE_FAILED"}, {"detail", c.detail}}));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM projects"), 4);
  // The files are checked as well as the rows, since a refusal that came after some of the removal
  // would still return the right error.
  for (const char* f : {"_database/keep", "videos/keep", "原始视频/keep", "Other/Item/keep", "Shared/Child/keep"}) {
    EXPECT_TRUE(fs::exists(path(f))) << f;
  }
  EXPECT_TRUE(fs::exists(outside + "/Item1/keep.txt"));
}

const char* kInvalid = "证据项目录无效，已拒绝删除";
const char* kOutside = "证据项目录越界，已拒绝删除";
const char* kOverlap = "证据项目录与案件的其他目录重叠，已拒绝删除";

// The cases are grouped by message: paths malformed as text, paths that end up outside the case or
// are the case folder itself, and paths that overlap a folder in use. "Item..1" is refused even
// though its dots are not a parent step, and the drive path counts as outside on any platform.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedWorkFolder,
    ::testing::Values(Refusal{"Empty", "", kInvalid}, Refusal{"OnlySpaces", " \u3000 ", kInvalid},
                      Refusal{"ParentStep", "../Item1", kInvalid}, Refusal{"DotsInName", "Item..1", kInvalid},
                      Refusal{"LeadingBackslash", "\\Item1", kInvalid},
                      Refusal{"AbsoluteOutside", "/elsewhere/Item1", kOutside},
                      Refusal{"WindowsDriveOutside", "E:/elsewhere/Item1", kOutside},
                      Refusal{"TheCaseFolder", "@", kOutside}, Refusal{"Dot", ".", kOutside},
                      Refusal{"ThroughALinkOutside", "via/Item1", kOutside},
                      Refusal{"DatabaseFolder", "_database", kOverlap}, Refusal{"Originals", "videos", kOverlap},
                      Refusal{"LegacyOriginals", "原始视频", kOverlap},
                      Refusal{"InsideAnotherItem", "Other/Item/Mine", kOverlap},
                      Refusal{"SameAsAnotherItem", "Other/Item", kOverlap},
                      Refusal{"ContainsAnotherItem", "unused", kOverlap}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm::test
