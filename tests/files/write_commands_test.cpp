// Direct writes: Base64 saves, screenshot stores and shot targets inside the open case.
#include "commands/files/write_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/paths.h"
#include "testkit/testkit.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// Runs the save_bytes, save_screenshot and shot_write_target commands through an App and checks
// both the reply and what is on disk afterwards. The fixture is built anew for each test, so the
// folder starts empty and no case is open until open_case stores one in the state the app shares
// with its commands. Tests lay out files first, send the command through call, then look at the
// folder, because the right error code alone would not show a stray or damaged file.
class WriteCommands : public ::testing::Test {
 protected:
  Reply call(const std::string& cmd, json args) { return test::call(m_app, cmd, std::move(args)); }
  // Stores the folder directly, under the mutex that guards it, without a command that opens a
  // case. No database is needed, and the folder may be missing or end in a slash.
  void open_case(const std::string& dir) {
    std::lock_guard lock(m_app.case_db->dir_mu);
    m_app.case_db->open_case_dir = dir;
  }
  // Counts direct children of any kind. The folder must exist, since directory_iterator throws on
  // a missing one.
  size_t entries(const std::string& dir) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }

  test::TempDir m_dir;
  // The app is built from the host, so the host is declared first and destroyed after it.
  NullHost m_host;
  App m_app{m_host};
};

TEST_F(WriteCommands, SaveBytesTrimsTheTextAndCreatesFolders) {
  // The last text begins with an ideographic space, so trimming has to know more than ASCII
  // blanks. All four write the same path, so the later rounds also replace an existing file.
  for (const char* b64 : {"AQID", "  AQID  ", "AQID\r\n", "\u3000AQID"}) {
    const std::string path = m_dir.file("new/deeper/out.bin");
    const Reply r = call("save_bytes", {{"path", path}, {"data_b64", b64}});
    EXPECT_EQ(r.value, (json{{"ok", true}, {"path", path}, {"bytes", 3}})) << b64;
    EXPECT_EQ(test::read_file_or_empty(path), "\x01\x02\x03");
  }
  // Empty text is valid input: it makes a file of zero bytes, not an error.
  EXPECT_EQ(call("save_bytes", {{"path", m_dir.file("empty")}, {"data_b64", ""}}).value["bytes"], 0);
  EXPECT_TRUE(fs::exists(m_dir.file("empty")));
}

TEST_F(WriteCommands, SaveBytesRefusesLooseBase64AndWritesNothing) {
  // In order: missing padding, a line break inside the text, data after the padding, the URL
  // alphabet, and leftover bits that are not zero. For the last, R is 17, binary 010001: its top
  // two bits complete the byte 0x01 and the remaining 0001 should have been 0000, as in "AQ==".
  for (const char* bad : {"AQI", "AQ\nID", "AQ==AQ==", "AQ-_", "AR=="}) {
    const Reply r = call("save_bytes", {{"path", m_dir.file("x.bin")}, {"data_b64", bad}});
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.value["code"], "INPUT.BAD_BASE64") << bad;
    EXPECT_FALSE(r.value.contains("params"));
    EXPECT_FALSE(r.value["detail"].get<std::string>().empty());
  }
  // Zero entries rules out a temporary file as well as the target.
  EXPECT_EQ(entries(m_dir.path()), 0u);
}

TEST_F(WriteCommands, SaveBytesFailureLeavesTheOldFileWhole) {
  const std::string path = m_dir.file("keep.bin");
  test::write_file(path, "old bytes");
  fs::create_directory(m_dir.file("a-folder"));
  test::expect_app_error(call("save_bytes", {{"path", m_dir.file("a-folder")}, {"data_b64", "AQID"}}),
                         "FILE.WRITE_FAILED", {{"path", m_dir.file("a-folder")}});
  {
    // Writes past 4 bytes fail, as on a full disk.
    test::FileSizeLimit limit(4);
    // Twelve characters decode to nine bytes, past the limit of 4, so the write stops with EFBIG,
    // error 27. The old content is nine bytes too, so its text has to be compared, not its size.
    const Reply r = call("save_bytes", {{"path", path}, {"data_b64", "AAAAAAAAAAAA"}});
    test::expect_app_error(r, "FILE.WRITE_FAILED", {{"path", path}});
    EXPECT_EQ(r.value["detail"], "File too large (os error 27)");
  }
  EXPECT_EQ(test::read_file_or_empty(path), "old bytes");
  // The two are keep.bin and a-folder.
  EXPECT_EQ(entries(m_dir.path()), 2u);  // no temporary file left
  test::write_file(m_dir.file("blocker"), "x");
  // A plain file stands where a folder is needed, so the error names that parent and not the
  // requested target.
  test::expect_app_error(call("save_bytes", {{"path", m_dir.file("blocker/x.bin")}, {"data_b64", "AQID"}}),
                         "DIR.CREATE_FAILED", {{"path", m_dir.file("blocker")}});
}

TEST_F(WriteCommands, SaveBytesReplacesALinkInsteadOfWritingThroughIt) {
  test::TempDir outside;
  test::write_file(outside.file("victim"), "keep");
  ASSERT_EQ(symlink(outside.file("victim").c_str(), m_dir.file("out.bin").c_str()), 0);
  ASSERT_TRUE(call("save_bytes", {{"path", m_dir.file("out.bin")}, {"data_b64", "AQID"}}).ok);
  // Both checks count: the link itself is gone, and the file it pointed to was not touched.
  EXPECT_FALSE(fs::is_symlink(m_dir.file("out.bin")));
  EXPECT_EQ(test::read_file_or_empty(outside.file("victim")), "keep");
}

TEST_F(WriteCommands, SaveScreenshotMovesTheSourceUnderItsSafeName) {
  test::write_file(m_dir.file("tmp/grab.png"), "pixels");
  const Reply r = call("save_screenshot",
                       {{"dir", m_dir.file("shots")}, {"name", "../x.png"}, {"src_path", m_dir.file("tmp/grab.png")}});
  // The name is cut to its last part, so "../x.png" becomes x.png inside shots.
  EXPECT_EQ(r.value, m_dir.file("shots/x.png"));
  EXPECT_EQ(test::read_file_or_empty(m_dir.file("shots/x.png")), "pixels");
  EXPECT_FALSE(fs::exists(m_dir.file("tmp/grab.png")));
  // This is where the file would land if the ".." were followed.
  EXPECT_FALSE(fs::exists(m_dir.file("x.png")));

  test::write_file(m_dir.file("tmp/again.png"), "newer");
  // A name already in use is overwritten; no second name is made up.
  EXPECT_EQ(call("save_screenshot",
                 {{"dir", m_dir.file("shots")}, {"name", "x.png"}, {"src_path", m_dir.file("tmp/again.png")}})
                .value,
            m_dir.file("shots/x.png"));
  EXPECT_EQ(test::read_file_or_empty(m_dir.file("shots/x.png")), "newer");
}

TEST_F(WriteCommands, SaveScreenshotOntoItselfKeepsTheFile) {
  test::write_file(m_dir.file("shots/a.png"), "only copy");
  // Source and target are one file here. Clearing the target first, or deleting the source after a
  // copy, would lose the only copy.
  EXPECT_EQ(call("save_screenshot",
                 {{"dir", m_dir.file("shots")}, {"name", "a.png"}, {"src_path", m_dir.file("shots/a.png")}})
                .value,
            m_dir.file("shots/a.png"));
  // The same file spelled differently, so comparing the two path texts would not notice it. The
  // reply still gives the plain spelling.
  EXPECT_EQ(call("save_screenshot",
                 {{"dir", m_dir.file("shots/")}, {"name", "a.png"}, {"src_path", m_dir.file("shots/../shots/a.png")}})
                .value,
            m_dir.file("shots/a.png"));
  EXPECT_EQ(test::read_file_or_empty(m_dir.file("shots/a.png")), "only copy");
}

TEST_F(WriteCommands, SaveScreenshotFailuresLeaveSourceAndTarget) {
  // None of these ends in a usable file name. The source does not exist either, so the error code
  // also shows that the name is checked before the source.
  for (const char* name : {"..", "", "a/.."}) {
    const Reply r =
        call("save_screenshot", {{"dir", m_dir.file("shots")}, {"name", name}, {"src_path", m_dir.file("x")}});
    test::expect_app_error(r, "FILE.BAD_NAME", {{"name", name}});
    EXPECT_EQ(r.value["detail"], "非法文件名");
  }
  test::expect_app_error(
      call("save_screenshot",
           {{"dir", m_dir.file("shots")}, {"name", "a.png"}, {"src_path", m_dir.file("missing.png")}}),
      "FILE.WRITE_FAILED", {{"path", m_dir.file("shots/a.png")}});
  // The folder exists by now although no save succeeded; only the picture must be absent.
  EXPECT_EQ(entries(m_dir.file("shots")), 0u);

  test::write_file(m_dir.file("shots/b.png"), "earlier");
  fs::create_directory(m_dir.file("src-folder"));
  // A folder is refused as a source, and both it and the earlier picture stay.
  test::expect_app_error(
      call("save_screenshot",
           {{"dir", m_dir.file("shots")}, {"name", "b.png"}, {"src_path", m_dir.file("src-folder")}}),
      "FILE.WRITE_FAILED", {{"path", m_dir.file("shots/b.png")}});
  EXPECT_EQ(test::read_file_or_empty(m_dir.file("shots/b.png")), "earlier");
  EXPECT_TRUE(fs::exists(m_dir.file("src-folder")));
}

TEST_F(WriteCommands, ShotWriteTargetNamesAFileInsideTheCase) {
  const Reply none = call("shot_write_target", {{"dir", m_dir.file("case/shots")}, {"name", "a.png"}});
  test::expect_app_error(none, "CASE.NOT_OPEN", nullptr);
  EXPECT_EQ(none.value["detail"], "案件目录未记录，请先打开案件");
  // With no case open, the refusal comes before the folder is created.
  EXPECT_EQ(entries(m_dir.path()), 0u);

  fs::create_directory(m_dir.file("case"));
  // The trailing slash must not upset the check that a target lies inside the case.
  open_case(m_dir.file("case/"));
  // Replies carry the resolved path, so the expected text starts from the resolved case folder.
  const std::string real = *canonicalize(m_dir.file("case"));
  EXPECT_EQ(call("shot_write_target", {{"dir", m_dir.file("case/shots/p1")}, {"name", "a.png"}}).value,
            real + "/shots/p1/a.png");
  EXPECT_TRUE(fs::is_directory(m_dir.file("case/shots/p1")));
  // The command prepares the folder and answers a path; writing the file is left to the caller.
  EXPECT_FALSE(fs::exists(m_dir.file("case/shots/p1/a.png")));
  // The case folder itself is an allowed target, and "dir/b.png" is cut to b.png.
  EXPECT_EQ(call("shot_write_target", {{"dir", m_dir.file("case")}, {"name", "dir/b.png"}}).value, real + "/b.png");
  test::expect_app_error(call("shot_write_target", {{"dir", m_dir.file("case/shots")}, {"name", ".."}}),
                         "FILE.BAD_NAME", {{"name", ".."}});
}

TEST_F(WriteCommands, ShotWriteTargetRefusesOutsideFoldersBeforeCreatingThem) {
  fs::create_directories(m_dir.file("case/shots"));
  fs::create_directory(m_dir.file("elsewhere"));
  // A link that lies inside the case but leads out of it.
  fs::create_directory_symlink(m_dir.file("elsewhere"), m_dir.file("case/shots/escape"));
  open_case(m_dir.file("case"));
  const std::string real = *canonicalize(m_dir.path());
  struct Refused {
    std::string dir;
    // The path the error must name, which is not always spelled like the requested one.
    std::string reported;
  };
  // The first shares its leading text with the case folder, so a bare prefix comparison would
  // accept it. The third passes that comparison too, but resolves through the link to
  // elsewhere/new. The last climbs out through a folder that does not exist, and is reported as
  // given.
  const Refused cases[] = {
      {m_dir.file("case2/shots"), real + "/case2/shots"},
      {m_dir.file("elsewhere/new"), real + "/elsewhere/new"},
      {m_dir.file("case/shots/escape/new"), real + "/elsewhere/new"},
      {m_dir.file("case/new/../../outside"), m_dir.file("case/new/../../outside")},
  };
  for (const auto& c : cases) {
    const Reply r = call("shot_write_target", {{"dir", c.dir}, {"name", "a.png"}});
    test::expect_app_error(r, "FILE.PATH_OUTSIDE", {{"path", c.reported}});
    EXPECT_EQ(r.value["detail"], "目标目录不在案件目录内: " + c.reported);
  }
  // A relative folder would be the working folder's: it is refused before anything is read.
  const Reply r = call("shot_write_target", {{"dir", "relative/shots"}, {"name", "a.png"}});
  test::expect_app_error(r, "DIR.CREATE_FAILED", {{"path", "relative/shots"}});
  EXPECT_EQ(r.value["detail"], "路径不是绝对路径");
  EXPECT_FALSE(fs::exists(m_dir.file("case2")));
  EXPECT_FALSE(fs::exists(m_dir.file("case/new")));
  EXPECT_FALSE(fs::exists("relative"));
  // Catches a folder made there directly or through the link.
  EXPECT_EQ(entries(m_dir.file("elsewhere")), 0u);
}

TEST_F(WriteCommands, ShotWriteTargetWithAVanishedCaseFolderRefusesEverything) {
  // The folder is never created. A target beneath it is refused even though its text lies inside
  // the open case, and the command must not bring the case folder back.
  open_case(m_dir.file("gone-case"));
  test::expect_app_error(call("shot_write_target", {{"dir", m_dir.file("gone-case/shots")}, {"name", "a.png"}}),
                         "FILE.PATH_OUTSIDE", {{"path", *canonicalize(m_dir.path()) + "/gone-case/shots"}});
  EXPECT_FALSE(fs::exists(m_dir.file("gone-case")));
}

}  // namespace
}  // namespace qm
