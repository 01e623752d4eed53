// Whole-file writes, copies and folder removal: never half-written, never through a link.
#include "platform/fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "lib/base64.h"
#include "lib/text.h"
#include "testkit/testkit.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// Runs the file helpers against real files, links and pipes in temporary folders, then checks both
// the returned result and what is left on disk. Failures are compared through err_of, which
// flattens a result to its error number, with 0 for success. Counting a folder's entries after a
// write or a failed copy shows whether a temporary file was left behind. The last tests cover
// base64 and the trimming of space, which touch no disk.
template <class T>
int err_of(const std::expected<T, int>& r) {
  return r ? 0 : r.error();
}

TEST(WriteFileAtomic, TemporaryNameOfALongTargetNameFits) {
  test::TempDir dir;
  // Common file systems allow 255 bytes for one name. A temporary name made by adding more than
  // five bytes to this one would fail with ENAMETOOLONG.
  const std::string name(250, 'n');
  ASSERT_TRUE(write_file_atomic(dir.file(name), "abc").has_value());
  EXPECT_EQ(test::read_file_or_empty(dir.file(name)), "abc");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(CopyFileAtomic, ReplacesALinkAtTheTargetInsteadOfFollowingIt) {
  test::TempDir dir, outside;
  test::write_file(outside.file("precious"), "keep");
  test::write_file(dir.file("src"), "copied");
  // Opening dst for writing would follow this link and overwrite the file outside, so the copy has
  // to replace the directory entry itself.
  ASSERT_EQ(symlink(outside.file("precious").c_str(), dir.file("dst").c_str()), 0);
  // The result is the number of bytes copied: "copied" has 6.
  ASSERT_EQ(copy_file_atomic(dir.file("src"), dir.file("dst")), 6u);
  EXPECT_FALSE(fs::is_symlink(dir.file("dst")));
  EXPECT_EQ(test::read_file_or_empty(dir.file("dst")), "copied");
  EXPECT_EQ(test::read_file_or_empty(outside.file("precious")), "keep");
}

TEST(CopyFileAtomic, MissingSourceLeavesTheTargetAndNoTemporaryFile) {
  test::TempDir dir;
  test::write_file(dir.file("dst"), "old");
  // The old target must survive a failed copy, so it may not be truncated or removed before the
  // source has been read.
  EXPECT_EQ(err_of(copy_file_atomic(dir.file("missing"), dir.file("dst"))), ENOENT);
  EXPECT_EQ(test::read_file_or_empty(dir.file("dst")), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(RemoveTree, RemovesLinksInsideWithoutFollowingThem) {
  test::TempDir dir, outside;
  test::write_file(outside.file("keep/file"), "x");
  test::write_file(dir.file("tree/a/b/c.txt"), "x");
  // A walk that went down through this link would delete keep/file, which lies outside the tree.
  fs::create_directory_symlink(outside.file("keep"), dir.file("tree/a/link"));
  ASSERT_TRUE(remove_tree(dir.file("tree")).has_value());
  EXPECT_FALSE(fs::exists(dir.file("tree")));
  EXPECT_TRUE(fs::exists(outside.file("keep/file")));
}

TEST(RemoveTree, RefusesAFileAndLosesOnlyTheLinkOfALinkedFolder) {
  test::TempDir dir, outside;
  test::write_file(dir.file("file"), "x");
  EXPECT_EQ(err_of(remove_tree(dir.file("file"))), ENOTDIR);
  EXPECT_TRUE(fs::exists(dir.file("file")));
  test::write_file(outside.file("keep/file"), "x");
  fs::create_directory_symlink(outside.file("keep"), dir.file("link"));
  // A link given as the root counts as success, unlike the plain file above. The file behind it
  // must still be there afterwards.
  ASSERT_TRUE(remove_tree(dir.file("link")).has_value());
  EXPECT_TRUE(fs::exists(outside.file("keep/file")));
  EXPECT_EQ(err_of(remove_tree(dir.file("missing"))), ENOENT);
}

// Every reader of a path opens it here: a pipe, a device or a folder is refused at once, never
// waited on, and a regular file comes back ready for blocking reads.
TEST(OpenRegularFile, RefusesAllButARegularFileWithoutWaiting) {
  test::TempDir dir;
  test::write_file(dir.file("a.txt"), "abc");
  // Nobody opens the other end of this pipe, so a plain blocking open for reading would hang the
  // test.
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
  fs::create_directory(dir.file("folder"));
  fs::create_symlink(dir.file("a.txt"), dir.file("link"));
  struct Case {
    std::string path;
    int err;  // 0: opened
  };
  // The last path is "a.txt" plus a NUL byte. Passed on as a C string it would open a.txt, so it
  // has to be refused by its length, with EINVAL.
  for (const Case& c : {Case{dir.file("a.txt"), 0}, Case{dir.file("link"), 0}, Case{dir.file("pipe"), kNotRegularFile},
                        Case{"/dev/null", kNotRegularFile}, Case{dir.file("folder"), EISDIR},
                        Case{dir.file("none"), ENOENT}, Case{dir.file("a.txt") + std::string(1, '\0'), EINVAL}}) {
    struct stat st{};
    auto fd = open_regular_file(c.path, &st);
    EXPECT_EQ(err_of(fd), c.err) << c.path;
    if (!fd) continue;
    // The size is that of "abc", also when opened through the link: the stat describes the file
    // reached, not the link.
    EXPECT_EQ(st.st_size, 3);
    EXPECT_EQ(fcntl(fd->get(), F_GETFL) & O_NONBLOCK, 0);
  }
  EXPECT_EQ(os_error_text(kNotRegularFile), "not a regular file");
  EXPECT_EQ(err_of(read_file(dir.file("pipe"))), kNotRegularFile);
  EXPECT_EQ(err_of(copy_file_atomic(dir.file("pipe"), dir.file("copy"))), kNotRegularFile);
  EXPECT_FALSE(fs::exists(dir.file("copy")));
  EXPECT_TRUE(is_special_file(dir.file("pipe")));
  EXPECT_FALSE(is_special_file(dir.file("folder")) || is_special_file(dir.file("a.txt")) ||
               is_special_file(dir.file("none")));
}

// Temporary files of writes that never finished (a killed process) go when their folder is
// next written through a temporary file; one that may still be written stays.
TEST(StaleTemporaries, OnlyOldTemporaryFilesOfTheFolderGo) {
  test::TempDir dir;
  // One reading of the clock serves all ages and both later sweeps, so a slow run can't shift an
  // entry across the limit.
  const time_t now = time(nullptr);
  struct Entry {
    std::string name;
    char kind;  // 'f' file, 'd' folder, 'l' link
    // Seconds before now; a negative age lies in the future.
    time_t age;
    bool swept;
  };
  // The ages lie on both sides of one hour: 3661 seconds goes, 3000 stays. A name needs both the
  // ".qm-" start and the ".tmp" end; "keep.tmp" and ".qm-x.png" have one each and stay. Folders,
  // links and files in a subfolder stay whatever their age.
  const std::vector<Entry> entries = {
      {".qm-0123abcd.tmp", 'f', 2 * 3600, true},
      {".qm-old.tmp", 'f', 3601 + 60, true},
      {".qm-50min.tmp", 'f', 3000, false},
      {".qm-now.tmp", 'f', 0, false},
      {".qm-future.tmp", 'f', -3600, false},
      {".qm-folder.tmp", 'd', 2 * 3600, false},
      {".qm-link.tmp", 'l', 2 * 3600, false},
      {"keep.tmp", 'f', 2 * 3600, false},
      {".qm-x.png", 'f', 2 * 3600, false},
      {"sub/.qm-deeper.tmp", 'f', 2 * 3600, false},
  };
  for (const auto& e : entries) {
    const std::string path = dir.file(e.name);
    if (e.kind == 'd') {
      fs::create_directories(path);
    } else if (e.kind == 'l') {
      fs::create_symlink(dir.file("keep.tmp"), path);
    } else {
      test::write_file(path, "part");
    }
    const timeval times[2] = {{now - e.age, 0}, {now - e.age, 0}};
    // The time is set after the contents, since writing would renew it. lutimes dates the link
    // itself; a call that follows links would fail, because keep.tmp is only made by a later
    // entry.
    ASSERT_EQ(lutimes(path.c_str(), times), 0) << e.name;
  }
  ASSERT_TRUE(write_file_atomic(dir.file("out.txt"), "new").has_value());
  // symlink_status looks at the link itself, so the answer does not depend on its target.
  for (const auto& e : entries) EXPECT_EQ(fs::exists(fs::symlink_status(dir.file(e.name))), !e.swept) << e.name;
  EXPECT_EQ(test::read_file_or_empty(dir.file("out.txt")), "new");
  // The rule itself, whenever a folder is swept: nothing left here is old enough.
  EXPECT_EQ(sweep_stale_temps(dir.path(), now), 0u);
  // An hour on, the two young files are old; the one dated in the future is not.
  EXPECT_EQ(sweep_stale_temps(dir.path(), now + 3600 + 10), 2u);
  EXPECT_TRUE(fs::exists(dir.file(".qm-future.tmp")));
}

TEST(Base64, RoundTripsEveryTailLength) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) {
    const auto enc = base64_encode(bytes);
    EXPECT_EQ(enc.size() % 4, 0u);
    EXPECT_EQ(base64_decode(enc).value_or("<failed>"), bytes);
    // The lengths 0 to 299 meet each remainder by three many times. As 37 is odd, i * 37 cut to a
    // byte takes all 256 values before it repeats.
    bytes += static_cast<char>(i * 37);
  }
  EXPECT_EQ(base64_encode("\x01\x02\x03"), "AQID");
  EXPECT_EQ(base64_encode("\xFF\xFE"), "//4=");
}

TEST(Base64, DecodingIsStrict) {
  // "AR==" and "AQJ=" have the right shape but set bits that the padding leaves unused: R is
  // 010001, and its last four bits must be zero. "AQ-_" uses the URL alphabet, and "AQ==AQID" goes
  // on after its padding.
  for (const char* bad : {"AQI", "AQ=D", "AQ\nID", "AQID ", "AQ==AQID", "A===", "AR==", "AQJ=", "AQ-_", "===="}) {
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
  }
  // Empty text is valid and gives empty bytes; a failure would show as "x".
  EXPECT_EQ(base64_decode("").value_or("x"), "");
  EXPECT_EQ(base64_decode("AQ==").value_or("x"), "\x01");
}

TEST(TrimUnicodeSpace, TrimsAsciiAndWideSpaceAtBothEndsOnly) {
  EXPECT_EQ(trim_unicode_space(" \t\r\n AQID \n"), "AQID");
  EXPECT_EQ(trim_unicode_space("\u3000\u00A0a b\u2003"), "a b");
  EXPECT_EQ(trim_unicode_space("   "), "");
  // It ends in the byte 0x80, as the wide space U+3000 (E3 80 80) does, so trimming byte by byte
  // would damage it.
  EXPECT_EQ(trim_unicode_space("\xE4\xB8\x80"), "\xE4\xB8\x80");  // a CJK letter is not space
}

}  // namespace
}  // namespace qm
