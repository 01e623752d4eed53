/*
 * Checks path text handling and file writing against literal expected results. The path cases are
 * mostly plain string work and must accept Windows and POSIX spellings alike on whichever machine
 * runs them. The canonical-form and file cases need real entries on disk, which each test makes in
 * its own test::TempDir. The write tests look at what is left on disk as well as at the returned
 * value, so a call that fails but still changes something is caught.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/fs.h"
#include "testkit/testkit.h"

namespace qm {
namespace {

TEST(Paths, NormalizeShellPath) {
  // A leading slash or backslash goes only when a drive letter and colon follow it: /C:/x/ becomes
  // C:/x, but /c stays. A trailing separator is cut too, except where the path is just the root.
  const std::pair<const char*, const char*> cases[] = {
      {"D:\\work\\", "D:\\work"}, {"D:", "D:"},       {"D:\\\\", "D:\\\\"},   {"\\D:\\x", "D:\\x"},
      {"/C:/x/", "C:/x"},         {"\\\\?\\D:\\x", "\\\\?\\D:\\x"},           {"", ""},
      {"/", "/"},                 {"/home/a/", "/home/a"}, {"\\\\server\\share\\", "\\\\server\\share"},
      {"/c", "/c"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_shell_path(in), out) << in;
}

TEST(Paths, StoredPathsFromEitherPlatform) {
  EXPECT_TRUE(is_absolute_stored("/x/y"));
  EXPECT_TRUE(is_absolute_stored("C:\\case\\a.mp4"));
  EXPECT_TRUE(is_absolute_stored("d:/case"));
  EXPECT_TRUE(is_absolute_stored("\\\\server\\share\\v.mp4"));
  EXPECT_FALSE(is_absolute_stored("shots\\a.png"));
  // A drive letter makes a path absolute only with a separator after the colon.
  EXPECT_FALSE(is_absolute_stored("C:relative"));
  EXPECT_EQ(resolve_stored("/cases/c1", "p1\\shots\\a.png"), "/cases/c1/p1/shots/a.png");
  EXPECT_EQ(resolve_stored("/cases/c1/", "a.png"), "/cases/c1/a.png");
  EXPECT_EQ(resolve_stored("/cases/c1", ""), "");
  EXPECT_EQ(resolve_stored("/cases/c1", "E:\\v.mp4"), "E:\\v.mp4");
  EXPECT_EQ(join_path("", "a.png"), "a.png");
  EXPECT_EQ(join_path("/case/", "a.png"), "/case/a.png");
}

TEST(Paths, Components) {
  EXPECT_EQ(last_component("a/b\\c.png"), "c.png");
  EXPECT_EQ(last_component("/a/b/"), "b");
  EXPECT_EQ(last_component("a/."), "a");
  EXPECT_EQ(last_component("a/.."), std::nullopt);
  EXPECT_EQ(last_component("/"), std::nullopt);
  EXPECT_EQ(last_component("C:"), std::nullopt);
  // An empty parent means a bare name; nullopt means there is no parent at all, as for the root.
  EXPECT_EQ(parent_path("a.png"), "");
  EXPECT_EQ(parent_path("/a.png"), "/");
  EXPECT_EQ(parent_path("/x/a.png"), "/x");
  EXPECT_EQ(parent_path("C:\\a.png"), "C:\\");
  EXPECT_EQ(parent_path("/"), std::nullopt);
}

TEST(Paths, CanonicalFormsAndInvalidText) {
  test::TempDir dir;
  ASSERT_EQ(symlink(dir.path().c_str(), dir.file("link").c_str()), 0);
  // Both sides are canonicalized because the temporary folder may itself be reached through a
  // link.
  EXPECT_EQ(canonicalize_or_raw(dir.file("link")), canonicalize_or_raw(dir.path()));
  EXPECT_EQ(canonicalize_or_raw("/no/such\\folder"), "/no/such\\folder");
  // Each undecodable byte gives its own U+FFFD: the cut-off pair E4 B8 becomes two. The literal is
  // split so that the b is not read as another hex digit of \xff.
  EXPECT_EQ(to_valid_utf8("a\xff" "b\xe4\xb8"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(to_valid_utf8("证据"), "证据");
}

TEST(Fs, AtomicWriteReplacesWholeOrNothing) {
  test::TempDir dir;
  const std::string f = dir.file("a.json");
  ASSERT_TRUE(write_file_atomic(f, "old"));
  ASSERT_TRUE(write_file_atomic(f, "new"));
  EXPECT_EQ(test::read_file_or_empty(f), "new");
  // A target that cannot be replaced (a folder stands there) keeps everything as it was and
  // leaves no temporary file behind.
  ASSERT_EQ(mkdir(dir.file("d").c_str(), 0700), 0);
  test::write_file(dir.file("d/inner"), "x");
  EXPECT_FALSE(write_file_atomic(dir.file("d"), "lost"));
  EXPECT_EQ(test::read_file_or_empty(dir.file("d/inner")), "x");
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.path().filename() != "" ? 1 : 0;
  EXPECT_EQ(entries, 2);  // a.json and d
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(file_time_ms(-5, 0), 0u);
  // 999,999 nanoseconds is just short of a millisecond and is cut, not rounded up.
  EXPECT_EQ(file_time_ms(1, 999'999), 1000u);
}

TEST(Fs, LogAppendsNeverFollowALink) {
  test::TempDir dir;
  test::write_file(dir.file("target"), "keep");
  ASSERT_EQ(symlink(dir.file("target").c_str(), dir.file("log").c_str()), 0);
  EXPECT_FALSE(append_to_log(dir.file("log"), "x\n"));
  EXPECT_EQ(test::read_file_or_empty(dir.file("target")), "keep");
}

}  // namespace
}  // namespace qm
