// Whole-file writes, copies and folder removal: never half-written, never through a link.
#include "platform/fs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "lib/base64.h"
#include "lib/text.h"
#include "testkit/testkit.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

template <class T>
int err_of(const std::expected<T, int>& r) {
  return r ? 0 : r.error();
}

TEST(WriteFileAtomic, TemporaryNameOfALongTargetNameFits) {
  test::TempDir dir;
  const std::string name(250, 'n');
  ASSERT_TRUE(write_file_atomic(dir.file(name), "abc").has_value());
  EXPECT_EQ(test::read_file_or_empty(dir.file(name)), "abc");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(CopyFileAtomic, ReplacesALinkAtTheTargetInsteadOfFollowingIt) {
  test::TempDir dir, outside;
  test::write_file(outside.file("precious"), "keep");
  test::write_file(dir.file("src"), "copied");
  ASSERT_EQ(symlink(outside.file("precious").c_str(), dir.file("dst").c_str()), 0);
  ASSERT_EQ(copy_file_atomic(dir.file("src"), dir.file("dst")), 6u);
  EXPECT_FALSE(fs::is_symlink(dir.file("dst")));
  EXPECT_EQ(test::read_file_or_empty(dir.file("dst")), "copied");
  EXPECT_EQ(test::read_file_or_empty(outside.file("precious")), "keep");
}

TEST(CopyFileAtomic, MissingSourceLeavesTheTargetAndNoTemporaryFile) {
  test::TempDir dir;
  test::write_file(dir.file("dst"), "old");
  EXPECT_EQ(err_of(copy_file_atomic(dir.file("missing"), dir.file("dst"))), ENOENT);
  EXPECT_EQ(test::read_file_or_empty(dir.file("dst")), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(RemoveTree, RemovesLinksInsideWithoutFollowingThem) {
  test::TempDir dir, outside;
  test::write_file(outside.file("keep/file"), "x");
  test::write_file(dir.file("tree/a/b/c.txt"), "x");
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
  ASSERT_TRUE(remove_tree(dir.file("link")).has_value());
  EXPECT_TRUE(fs::exists(outside.file("keep/file")));
  EXPECT_EQ(err_of(remove_tree(dir.file("missing"))), ENOENT);
}

TEST(Base64, RoundTripsEveryTailLength) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) {
    const auto enc = base64_encode(bytes);
    EXPECT_EQ(enc.size() % 4, 0u);
    EXPECT_EQ(base64_decode(enc).value_or("<failed>"), bytes);
    bytes += static_cast<char>(i * 37);
  }
  EXPECT_EQ(base64_encode("\x01\x02\x03"), "AQID");
  EXPECT_EQ(base64_encode("\xFF\xFE"), "//4=");
}

TEST(Base64, DecodingIsStrict) {
  for (const char* bad : {"AQI", "AQ=D", "AQ\nID", "AQID ", "AQ==AQID", "A===", "AR==", "AQJ=", "AQ-_", "===="}) {
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
  }
  EXPECT_EQ(base64_decode("").value_or("x"), "");
  EXPECT_EQ(base64_decode("AQ==").value_or("x"), "\x01");
}

TEST(TrimUnicodeSpace, TrimsAsciiAndWideSpaceAtBothEndsOnly) {
  EXPECT_EQ(trim_unicode_space(" \t\r\n AQID \n"), "AQID");
  EXPECT_EQ(trim_unicode_space("\u3000\u00A0a b\u2003"), "a b");
  EXPECT_EQ(trim_unicode_space("   "), "");
  EXPECT_EQ(trim_unicode_space("\xE4\xB8\x80"), "\xE4\xB8\x80");  // a CJK letter is not space
}

}  // namespace
}  // namespace qm
