// The generic file and folder commands, driven through the dispatcher.
#include "commands/files/file_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/desktop_shell.h"
#include "testkit/testkit.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// Records what the commands ask of the desktop instead of starting programs.
class RecordingShell : public DesktopShell {
 public:
  // The call is recorded before the failure is answered, so a test can see attempts that failed
  // too.
  std::expected<void, std::string> open_uri(const std::string& uri) override {
    calls.push_back("open " + uri);
    if (open_error) return std::unexpected(*open_error);
    return {};
  }
  std::expected<void, std::string> show_item(const std::string& uri) override {
    calls.push_back("show " + uri);
    if (!file_manager) return std::unexpected(std::string("no file manager"));
    return {};
  }
  std::vector<std::string> calls;
  // False makes show_item fail, which sends open_in_folder to its fallback of opening the parent
  // folder.
  bool file_manager = true;
  // When set, every open_uri fails with this text, which the commands are expected to pass on in
  // the error's detail.
  std::optional<std::string> open_error;
};

// The shell is process-wide state, so each test installs its own recorder and takes it out again.
class FileCommands : public ::testing::Test {
 protected:
  FileCommands() { set_desktop_shell(&m_shell); }
  // This body runs before the members are destroyed, so the process never holds a pointer to a
  // recorder that is gone.
  ~FileCommands() override { set_desktop_shell(nullptr); }

  Reply call(const std::string& cmd, json args) { return test::call(m_app, cmd, std::move(args)); }
  // Counts direct children, names with a leading point included, so a hidden probe file left
  // behind would show. The folder must exist, as the iterator throws otherwise.
  size_t entries(const std::string& dir) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }

  // Members are built in this order and destroyed in reverse: the isolated home is in place before
  // the App starts and outlives it, and m_host must exist before m_app is given it.
  test::IsolatedHome m_home;
  test::TempDir m_dir;
  RecordingShell m_shell;
  NullHost m_host;
  App m_app{m_host};
};

TEST_F(FileCommands, OpenInFolderSelectsFilesAndOpensFolders) {
  test::write_file(m_dir.file("my shots/a.png"), "x");
  // A JSON null is the success answer of the commands that have nothing to return.
  EXPECT_EQ(call("open_in_folder", {{"path", m_dir.file("my shots/a.png")}}).value, nullptr);
  EXPECT_EQ(call("open_in_folder", {{"path", m_dir.file("my shots/")}}).value, nullptr);
  // A missing path is not refused. It goes to the file manager like a file, and only an existing
  // folder is opened directly.
  EXPECT_EQ(call("open_in_folder", {{"path", m_dir.file("missing.png")}}).value, nullptr);
  const std::string uri = "file://" + m_dir.path();
  // The space becomes %20, and the slash after "my shots/" is gone from the URI.
  EXPECT_EQ(m_shell.calls, (std::vector<std::string>{"show " + uri + "/my%20shots/a.png", "open " + uri + "/my%20shots",
                                                     "show " + uri + "/missing.png"}));
}

TEST_F(FileCommands, OpenInFolderFallsBackToTheParentFolder) {
  m_shell.file_manager = false;
  EXPECT_EQ(call("open_in_folder", {{"path", m_dir.file("a.png")}}).value, nullptr);
  // Showing a.png failed, so the last call opens the folder that holds it.
  EXPECT_EQ(m_shell.calls.back(), "open file://" + m_dir.path());
  m_shell.open_error = "nothing opens folders";
  // Now both ways fail. The error names the path without the trailing slash it was given with, and
  // the detail carries the text of the second failure, the opening of the folder.
  const Reply r = call("open_in_folder", {{"path", m_dir.file("a.png/")}});
  test::expect_app_error(r, "SYS.OPEN_FAILED", {{"path", m_dir.file("a.png")}});
  EXPECT_NE(r.value["detail"].get<std::string>().find("nothing opens folders"), std::string::npos);
}

TEST_F(FileCommands, OpenFileHandsAFileUriNeverAShellLine) {
  // Each odd character would mean something to a shell, and "#" would also cut a URI short by
  // starting a fragment.
  const std::string odd = m_dir.file("a b;$(touch x)#.txt");
  EXPECT_EQ(call("open_file", {{"path", odd + "/"}}).value, nullptr);
  // The space, ";" and "#" are escaped as %20, %3B and %23, while "$", "(" and ")" may stand in a
  // URI path and stay. The trailing slash is removed first, so the name is taken as a file.
  EXPECT_EQ(m_shell.calls, std::vector<std::string>{"open file://" + m_dir.path() + "/a%20b%3B$(touch%20x)%23.txt"});
  m_shell.open_error = "no application";
  test::expect_app_error(call("open_file", {{"path", odd}}), "SYS.OPEN_FAILED", {{"path", odd}});
}

struct UrlCase {
  const char* url;
  const char* detail;  // nullptr: handed to the desktop unchanged
};

class OpenUrl : public FileCommands, public ::testing::WithParamInterface<UrlCase> {};

TEST_P(OpenUrl, OnlyWebAndMailLinksWithoutQuotesReachTheDesktop) {
  const auto& c = GetParam();
  const Reply r = call("open_url", {{"url", c.url}});
  if (c.detail == nullptr) {
    EXPECT_EQ(r.value, nullptr);
    EXPECT_EQ(m_shell.calls, std::vector<std::string>{std::string("open ") + c.url});
  } else {
    test::expect_app_error(r, "INPUT.BAD_URL", {{"url", c.url}});
    EXPECT_EQ(r.value["detail"], c.detail);
    // A refused link must not reach the desktop at all, not even as a failed attempt.
    EXPECT_TRUE(m_shell.calls.empty());
  }
}

// The link that is both ftp and quoted answers the text about illegal characters, so that check
// comes before the scheme check. The empty link has no scheme and gets the scheme text.
INSTANTIATE_TEST_SUITE_P(Cases, OpenUrl,
                         ::testing::Values(UrlCase{"HTTPS://Example.org/A?b=1", nullptr}, UrlCase{"http://x", nullptr},
                                           UrlCase{"mailto:a@b.c", nullptr},
                                           UrlCase{"ftp://example.org", "仅支持 http/https/mailto 链接"},
                                           UrlCase{"", "仅支持 http/https/mailto 链接"},
                                           UrlCase{"file:///etc/passwd", "仅支持 http/https/mailto 链接"},
                                           UrlCase{"javascript:alert(1)", "仅支持 http/https/mailto 链接"},
                                           UrlCase{"ftp://a\"b", "链接含非法字符"},
                                           UrlCase{"https://a\" --x", "链接含非法字符"}));

TEST_F(FileCommands, OpenUrlReportsADesktopFailure) {
  m_shell.open_error = "no browser";
  test::expect_app_error(call("open_url", {{"url", "https://example.org"}}), "SYS.OPEN_FAILED",
                         {{"url", "https://example.org"}});
}

// GLib keeps the first data folder it sees for the process, so the trash is checked in a fresh
// copy of this test program whose data folder is the test's own.
TEST(Trash, ItemsGoToTheFreedesktopTrashOfTheDataFolder) {
  // This style starts the test program anew for the child instead of only forking it, so GLib has
  // not yet fixed its data folder when the isolated home is set up.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in the child, where a failed EXPECT would not reach the parent. All checks
  // are therefore gathered in one flag and reported as exit code 0 or 1.
  EXPECT_EXIT(
      {
        test::IsolatedHome home;
        set_desktop_shell(nullptr);
        NullHost host;
        App app(host);
        test::write_file(home.root() + "/work/evidence.png", "png");
        test::write_file(home.root() + "/work/folder/inner.txt", "x");
        const std::string trash = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/files";
        bool ok = test::call(app, "trash_file", {{"path", home.root() + "/work/evidence.png"}}).ok &&
                  test::call(app, "trash_file", {{"path", home.root() + "/work/folder"}}).ok &&
                  test::read_file_or_empty(trash + "/evidence.png") == "png" &&
                  test::read_file_or_empty(trash + "/folder/inner.txt") == "x" &&
                  !fs::exists(home.root() + "/work/evidence.png");
        const Reply missing = test::call(app, "trash_file", {{"path", home.root() + "/work/missing.png"}});
        ok = ok && !missing.ok && missing.value["code"] == "FILE.TRASH_FAILED" &&
             missing.value["params"]["path"] == home.root() + "/work/missing.png";
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(FileCommands, RemoveFileRemovesFilesAndLinksButNotFolders) {
  test::write_file(m_dir.file("a.txt"), "x");
  test::write_file(m_dir.file("target.txt"), "kept");
  // The link points at a file that must survive: removing a link takes the link and not what it
  // leads to.
  ASSERT_EQ(symlink(m_dir.file("target.txt").c_str(), m_dir.file("link").c_str()), 0);
  EXPECT_EQ(call("remove_file", {{"path", m_dir.file("a.txt")}}).value, nullptr);
  EXPECT_EQ(call("remove_file", {{"path", m_dir.file("link")}}).value, nullptr);
  // The wanted state is already there, so a missing file counts as success, and so does a file in
  // a missing folder.
  EXPECT_EQ(call("remove_file", {{"path", m_dir.file("missing.txt")}}).value, nullptr);
  EXPECT_EQ(call("remove_file", {{"path", m_dir.file("missing/a.txt")}}).value, nullptr);
  EXPECT_FALSE(fs::exists(m_dir.file("a.txt")));
  EXPECT_FALSE(fs::is_symlink(m_dir.file("link")));
  EXPECT_EQ(test::read_file_or_empty(m_dir.file("target.txt")), "kept");
  fs::create_directory(m_dir.file("folder"));
  const Reply r = call("remove_file", {{"path", m_dir.file("folder")}});
  test::expect_app_error(r, "FILE.REMOVE_FAILED", {{"path", m_dir.file("folder")}});
  // The system's own error text and number are passed on, here EISDIR from trying to unlink a
  // folder.
  EXPECT_EQ(r.value["detail"], "Is a directory (os error 21)");
}

TEST_F(FileCommands, RemoveDirRemovesTreesOnly) {
  test::write_file(m_dir.file("tree/a/b.txt"), "x");
  test::write_file(m_dir.file("file.txt"), "x");
  EXPECT_EQ(call("remove_dir", {{"path", m_dir.file("tree")}}).value, nullptr);
  EXPECT_FALSE(fs::exists(m_dir.file("tree")));
  // Unlike remove_file, a second removal is an error: a missing folder is reported, not taken as
  // done.
  const Reply missing = call("remove_dir", {{"path", m_dir.file("tree")}});
  test::expect_app_error(missing, "DIR.REMOVE_FAILED", {{"path", m_dir.file("tree")}});
  EXPECT_EQ(missing.value["detail"], "No such file or directory (os error 2)");
  test::expect_app_error(call("remove_dir", {{"path", m_dir.file("file.txt")}}), "DIR.REMOVE_FAILED",
                         {{"path", m_dir.file("file.txt")}});
  EXPECT_TRUE(fs::exists(m_dir.file("file.txt")));
}

// The fault this guards: a folder given as ".." or as the library took everything in it, the
// open case's database included, and answered a failure after the damage.
TEST_F(FileCommands, RemoveDirKeepsTheHomeAndEveryFolderThatHoldsTheOpenCase) {
  const std::string library = m_dir.file("library");
  const std::string case_dir = library + "/Case A";
  // The refusals below depend on a case being open, so the test stops here if that fails.
  ASSERT_TRUE(call("case_open", {{"path", case_dir}}).ok);
  test::write_file(case_dir + "/Item1/shots/raw/a.png", "shot");
  fs::create_directory_symlink(library, m_dir.file("link-to-library"));
  // The paths spell the home, the library, the case and a folder above them in several ways, with
  // a trailing slash, "/./" and "..". Comparing the text alone would let some through, so the path
  // has to be resolved before it is judged.
  for (const std::string& path : {m_home.root(), m_home.root() + "/", library, library + "/./", case_dir,
                                  case_dir + "/../Case A", m_dir.path()}) {
    SCOPED_TRACE(path);
    const Reply r = call("remove_dir", {{"path", path}});
    // The error repeats the path as the caller wrote it, not the resolved one.
    test::expect_app_error(r, "DIR.REMOVE_FAILED", {{"path", path}});
    // A refusal is not enough by itself. The files must still be there, which shows that the check
    // came before any deletion.
    EXPECT_TRUE(fs::exists(case_dir + "/Item1/shots/raw/a.png"));
    EXPECT_TRUE(fs::exists(case_dir + "/_database/case.db"));
  }
  // A link goes alone; a folder inside the case is the caller's to remove.
  EXPECT_EQ(call("remove_dir", {{"path", m_dir.file("link-to-library")}}).value, nullptr);
  // Being inside the open case does not protect a folder; holding the case does. The database next
  // to it stays.
  EXPECT_EQ(call("remove_dir", {{"path", case_dir + "/Item1/shots"}}).value, nullptr);
  EXPECT_FALSE(fs::exists(case_dir + "/Item1/shots"));
  EXPECT_TRUE(fs::exists(case_dir + "/_database/case.db"));
  ASSERT_TRUE(call("case_close", json::object()).ok);
}

TEST_F(FileCommands, MoveFileCreatesTheFolderAndReplacesTheTarget) {
  test::write_file(m_dir.file("a.txt"), "new");
  test::write_file(m_dir.file("out/deep/b.txt"), "old");
  // The target exists with other content and is replaced without asking.
  EXPECT_EQ(call("move_file", {{"src", m_dir.file("a.txt")}, {"dst", m_dir.file("out/deep/b.txt")}}).value, nullptr);
  EXPECT_EQ(test::read_file_or_empty(m_dir.file("out/deep/b.txt")), "new");
  EXPECT_FALSE(fs::exists(m_dir.file("a.txt")));
  test::write_file(m_dir.file("c.txt"), "c");
  EXPECT_EQ(call("move_file", {{"src", m_dir.file("c.txt")}, {"dst", m_dir.file("made/on/demand.txt")}}).value,
            nullptr);
  EXPECT_EQ(test::read_file_or_empty(m_dir.file("made/on/demand.txt")), "c");

  // The error names the target and not the missing source, so a caller cannot tell from the path
  // which side failed.
  test::expect_app_error(call("move_file", {{"src", m_dir.file("missing")}, {"dst", m_dir.file("x.txt")}}),
                         "FILE.MOVE_FAILED", {{"path", m_dir.file("x.txt")}});
  test::write_file(m_dir.file("blocker"), "file");
  // c.txt was moved away above, yet the answer is about the folder: the target's folder is made
  // before the source is touched. The path in the error is that folder, not the target file.
  test::expect_app_error(call("move_file", {{"src", m_dir.file("c.txt")}, {"dst", m_dir.file("blocker/x.txt")}}),
                         "DIR.CREATE_FAILED", {{"path", m_dir.file("blocker")}});
}

TEST_F(FileCommands, MoveFileAcrossFileSystemsCopiesWithoutFollowingALinkAtTheTarget) {
  struct stat shm {
  }, here{};
  // A rename works only within one file system, so the copying path is reached only if the two
  // folders lie on different devices. Otherwise the test would pass without checking it.
  if (stat("/dev/shm", &shm) != 0 || stat(m_dir.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  // A writable array, because mkdtemp puts the chosen name in place of the Xs.
  char tmpl[] = "/dev/shm/qmtest-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string other = tmpl;
  test::write_file(other + "/v.mp4", "video");
  test::write_file(m_dir.file("outside/victim"), "keep");
  // The target name is a link to a file elsewhere. Opening it for writing would follow the link
  // and overwrite the victim, so the link itself has to be replaced.
  ASSERT_EQ(symlink(m_dir.file("outside/victim").c_str(), m_dir.file("v.mp4").c_str()), 0);
  const Reply r = call("move_file", {{"src", other + "/v.mp4"}, {"dst", m_dir.file("v.mp4")}});
  // Read before the clean-up, since afterwards the source would be gone in either case.
  const bool src_left = fs::exists(other + "/v.mp4");
  fs::remove_all(other);
  EXPECT_EQ(r.value, nullptr);
  EXPECT_FALSE(src_left);
  EXPECT_FALSE(fs::is_symlink(m_dir.file("v.mp4")));
  EXPECT_EQ(test::read_file_or_empty(m_dir.file("v.mp4")), "video");
  EXPECT_EQ(test::read_file_or_empty(m_dir.file("outside/victim")), "keep");
}

TEST_F(FileCommands, ExistenceFollowsLinks) {
  test::write_file(m_dir.file("f"), "x");
  fs::create_directory(m_dir.file("d"));
  ASSERT_EQ(symlink(m_dir.file("f").c_str(), m_dir.file("to-file").c_str()), 0);
  ASSERT_EQ(symlink(m_dir.file("gone").c_str(), m_dir.file("dangling").c_str()), 0);
  // The columns are name, file_exists and is_file. A link answers for what it points at, so a
  // dangling one does not exist.
  const std::tuple<const char*, bool, bool> cases[] = {{"f", true, true},
                                                       {"d", true, false},
                                                       {"to-file", true, true},
                                                       {"dangling", false, false},
                                                       {"none", false, false}};
  for (const auto& [name, exists, is_file] : cases) {
    EXPECT_EQ(call("file_exists", {{"path", m_dir.file(name)}}).value, exists) << name;
    EXPECT_EQ(call("is_file", {{"path", m_dir.file(name)}}).value, is_file) << name;
  }
}

TEST_F(FileCommands, FileTimesSkipsUnreadablePathsAndKeysByTheGivenText) {
  test::write_file(m_dir.file("a"), "x");
  const std::string a = m_dir.file("a");
  // The same file spelled with a double slash. It gets its own key, because answers are looked up
  // by the text the caller sent.
  const std::string a_again = m_dir.path() + "//a";
  const json r = call("file_times", {{"paths", {a, m_dir.file("missing"), a, a_again}}}).value;
  // Four paths give two entries: the missing one is skipped without an error and the repeated one
  // shares its key.
  ASSERT_EQ(r.size(), 2u) << r;
  struct stat st {};
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  // Nanoseconds are cut to whole milliseconds and not rounded: 12 s and 345,999,999 ns give 12345.
  EXPECT_EQ(r[a]["modifiedMs"], st.st_mtim.tv_sec * 1000 + st.st_mtim.tv_nsec / 1'000'000);
  EXPECT_TRUE(r[a]["createdMs"].is_number_unsigned());
  EXPECT_EQ(r[a_again], r[a]);
  // No paths still answer an object, so callers can look up keys without a special case.
  EXPECT_EQ(call("file_times", {{"paths", json::array()}}).value, json::object());
}

TEST_F(FileCommands, CreateDirMakesEveryAncestor) {
  EXPECT_EQ(call("create_dir", {{"path", m_dir.file("a/b/c")}}).value, nullptr);
  // A folder that is already there counts as success.
  EXPECT_EQ(call("create_dir", {{"path", m_dir.file("a/b/c")}}).value, nullptr);
  EXPECT_TRUE(fs::is_directory(m_dir.file("a/b/c")));
  test::write_file(m_dir.file("f"), "x");
  // A file stands where an ancestor folder is needed. The error names the whole path asked for,
  // and the detail is the system's ENOTDIR.
  const Reply r = call("create_dir", {{"path", m_dir.file("f/g")}});
  test::expect_app_error(r, "DIR.CREATE_FAILED", {{"path", m_dir.file("f/g")}});
  EXPECT_EQ(r.value["detail"], "Not a directory (os error 20)");
}

TEST_F(FileCommands, CheckDirWritableLeavesNoProbeEitherWay) {
  // The folder does not exist yet, so the check creates it with its ancestors and leaves it there,
  // empty.
  EXPECT_EQ(call("check_dir_writable", {{"path", m_dir.file("new/out")}}).value, nullptr);
  EXPECT_EQ(entries(m_dir.file("new/out")), 0u);
  // A file-size limit of 0 makes the probe's two bytes fail, as on a full or read-only medium.
  const Reply r = [&] {
    // The limit holds only inside this lambda. It must end before the write_file further down,
    // which would fail under it.
    test::FileSizeLimit limit(0);
    return call("check_dir_writable", {{"path", m_dir.file("new/out")}});
  }();
  test::expect_app_error(r, "DIR.NOT_WRITABLE", {{"path", m_dir.file("new/out")}});
  // Creating the probe can succeed while writing to it fails, so the failing path has to remove
  // the file as well.
  EXPECT_EQ(entries(m_dir.file("new/out")), 0u);
  test::write_file(m_dir.file("f"), "x");
  test::expect_app_error(call("check_dir_writable", {{"path", m_dir.file("f")}}), "DIR.CREATE_FAILED",
                         {{"path", m_dir.file("f")}});
}

TEST_F(FileCommands, CopyFileToDirTakesTheFirstFreeName) {
  test::write_file(m_dir.file("src/photo.jpg"), "new");
  test::write_file(m_dir.file("src/.hidden"), "h");
  test::write_file(m_dir.file("dst/photo.jpg"), "0");
  test::write_file(m_dir.file("dst/photo(1).jpg"), "1");
  test::write_file(m_dir.file("dst/.hidden"), "0");
  const std::string dst = m_dir.file("dst");
  // photo.jpg and photo(1).jpg are taken, so the copy becomes photo(2).jpg, and the next call
  // finds that taken too and goes on to 3. The number goes before the extension.
  EXPECT_EQ(call("copy_file_to_dir", {{"src", m_dir.file("src/photo.jpg")}, {"dir", dst}}).value,
            dst + "/photo(2).jpg");
  EXPECT_EQ(call("copy_file_to_dir", {{"src", m_dir.file("src/photo.jpg")}, {"dir", dst}}).value,
            dst + "/photo(3).jpg");
  // The leading point does not start an extension. The number therefore goes at the end and not in
  // front of ".hidden".
  EXPECT_EQ(call("copy_file_to_dir", {{"src", m_dir.file("src/.hidden")}, {"dir", dst}}).value, dst + "/.hidden(1)");
  EXPECT_EQ(test::read_file_or_empty(dst + "/photo(2).jpg"), "new");
  EXPECT_EQ(test::read_file_or_empty(dst + "/photo.jpg"), "0");
  EXPECT_EQ(call("copy_file_to_dir", {{"src", m_dir.file("src/photo.jpg")}, {"dir", m_dir.file("made/here")}}).value,
            m_dir.file("made/here/photo.jpg"));
}

TEST_F(FileCommands, CopyFileToDirRefusesFoldersAndNeverWritesThroughALink) {
  const Reply r = call("copy_file_to_dir", {{"src", m_dir.path()}, {"dir", m_dir.file("x")}});
  test::expect_app_error(r, "FILE.NOT_FOUND", {{"path", m_dir.path()}});
  EXPECT_EQ(r.value["detail"], "源文件不存在: " + m_dir.path());
  // The source is checked first, so a refused copy does not leave a new target folder behind.
  EXPECT_FALSE(fs::exists(m_dir.file("x")));

  test::write_file(m_dir.file("src/photo.jpg"), "new");
  ASSERT_TRUE(fs::create_directory(m_dir.file("dst")));
  // The link dangles, so a check that follows links would call the name free, and writing to it
  // would create outside.jpg. The name has to count as taken, which gives photo(1).jpg.
  ASSERT_EQ(symlink(m_dir.file("outside.jpg").c_str(), m_dir.file("dst/photo.jpg").c_str()), 0);
  EXPECT_EQ(call("copy_file_to_dir", {{"src", m_dir.file("src/photo.jpg")}, {"dir", m_dir.file("dst")}}).value,
            m_dir.file("dst/photo(1).jpg"));
  EXPECT_FALSE(fs::exists(m_dir.file("outside.jpg")));
}

}  // namespace
}  // namespace qm
