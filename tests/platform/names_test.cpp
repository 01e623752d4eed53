// Name and path rules that decide where files are written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/free_name.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "testkit/testkit.h"

namespace qm {
namespace {

// Checks how a wished-for file name becomes a real path: cutting it to its last component,
// counting up to a free name, and comparing or resolving the folders around it. The FreeNames
// tests share a fixture whose hold method marks a name as taken by writing a file there.
// unique_target_path answers with a bare name, while create_free_file and the copy functions
// answer with the full path of a file they made.
struct SafeNameCase {
  const char* name;
  const char* want;  // nullptr: refused
};

class SafeFileName : public ::testing::TestWithParam<SafeNameCase> {};

TEST_P(SafeFileName, KeepsOnlyTheLastComponent) {
  const auto& c = GetParam();
  const auto got = safe_file_name(c.name);
  if (c.want == nullptr) {
    EXPECT_FALSE(got.has_value()) << *got;
  } else {
    EXPECT_EQ(got.value_or("<refused>"), c.want);
  }
}

// Backslashes split a name just as slashes do, and a drive prefix is dropped. A closing slash or
// "/." is ignored, so "x.png/." gives "x.png". A last component of ".." is refused and not
// resolved: "a/.." does not give "a".
INSTANTIATE_TEST_SUITE_P(Cases, SafeFileName,
                         ::testing::Values(SafeNameCase{"a/b.png", "b.png"}, SafeNameCase{"a\\b.png", "b.png"},
                                           SafeNameCase{"C:x.png", "x.png"}, SafeNameCase{"dir/", "dir"},
                                           SafeNameCase{"../x.png", "x.png"}, SafeNameCase{"x.png/.", "x.png"},
                                           SafeNameCase{"plain.jpg", "plain.jpg"}, SafeNameCase{"", nullptr},
                                           SafeNameCase{".", nullptr}, SafeNameCase{"..", nullptr},
                                           SafeNameCase{"/", nullptr}, SafeNameCase{"a/..", nullptr},
                                           SafeNameCase{"C:", nullptr}, SafeNameCase{"C:\\", nullptr},
                                           SafeNameCase{"a\\..\\", nullptr}));

// The test library builds a new fixture for each test, so names held in one test are not taken in
// the next.
class FreeNames : public ::testing::Test {
 protected:
  void hold(const std::string& name) { test::write_file(m_dir.file(name), "x"); }
  test::TempDir m_dir;
};

TEST_F(FreeNames, CountsUpFromOneBeforeTheExtension) {
  EXPECT_EQ(unique_target_path(m_dir.path(), "clip.mp4"), "clip.mp4");
  hold("clip.mp4");
  EXPECT_EQ(unique_target_path(m_dir.path(), "clip.mp4"), "clip(1).mp4");
  hold("clip(1).mp4");
  EXPECT_EQ(unique_target_path(m_dir.path(), "clip.mp4"), "clip(2).mp4");
  for (const char* n : {"a.tar.gz", ".env", "notes"}) hold(n);
  // The extension starts at the last dot, so the number lands before ".gz" only. The leading dot
  // of ".env" starts no extension, and the number goes to the end, as it does for "notes".
  EXPECT_EQ(unique_target_path(m_dir.path(), "a.tar.gz"), "a.tar(1).gz");
  EXPECT_EQ(unique_target_path(m_dir.path(), ".env"), ".env(1)");
  EXPECT_EQ(unique_target_path(m_dir.path(), "notes"), "notes(1)");
}

TEST_F(FreeNames, FoldersAndDanglingLinksCountAsTaken) {
  std::filesystem::create_directory(m_dir.file("v.mp4"));
  EXPECT_EQ(unique_target_path(m_dir.path(), "v.mp4"), "v(1).mp4");
  // A check that follows links would call this name free, and a write to it would then create
  // "nowhere".
  ASSERT_EQ(symlink(m_dir.file("nowhere").c_str(), m_dir.file("w.mp4").c_str()), 0);
  EXPECT_EQ(unique_target_path(m_dir.path(), "w.mp4"), "w(1).mp4");
}

TEST_F(FreeNames, CopyNeverWritesThroughALinkPlantedUnderTheName) {
  test::TempDir outside;
  const std::string victim = outside.file("victim.jpg");
  ASSERT_EQ(symlink(victim.c_str(), m_dir.file("photo.jpg").c_str()), 0);
  test::write_file(outside.file("src.jpg"), "new bytes");
  auto copied = copy_to_free_name(outside.file("src.jpg"), m_dir.path(), "photo.jpg");
  ASSERT_TRUE(copied.has_value());
  EXPECT_EQ(*copied, m_dir.file("photo(1).jpg"));
  EXPECT_EQ(test::read_file_or_empty(*copied), "new bytes");
  // The victim was never created, so finding it now would mean that the copy went through the
  // link.
  EXPECT_FALSE(std::filesystem::exists(victim));
}

TEST_F(FreeNames, CopyTakesItsNameOnlyOnceComplete) {
  test::TempDir outside;
  const std::string feed = outside.file("feed");
  ASSERT_EQ(mkfifo(feed.c_str(), 0600), 0);
  // A pipe named as the source is refused at once; the test feeds one through the descriptor form.
  EXPECT_EQ(copy_to_free_name(feed, m_dir.path(), "clip.mp4").error().err, kNotRegularFile);
  // Opening a pipe for reading normally waits for a writer, and there is none yet; O_NONBLOCK
  // makes it return at once.
  const int r = open(feed.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(r, 0);
  // Clears O_NONBLOCK again, so that a read waits for more bytes while a writer is connected.
  ASSERT_EQ(fcntl(r, F_SETFL, 0), 0);
  std::expected<std::string, FreeNameError> copied;
  std::thread copier([&] { copied = copy_fd_to_free_name(r, m_dir.path(), "clip.mp4"); });
  const int w = open(feed.c_str(), O_WRONLY);
  ASSERT_GE(w, 0);
  ASSERT_EQ(write(w, "first ", 6), 6);
  // Half the bytes are in: they sit under a hidden name, and the real name is still free.
  const auto holds_bytes = [&] {
    for (const auto& e : std::filesystem::directory_iterator(m_dir.path())) {
      // The size is checked because an empty file may appear before the first bytes arrive.
      if (e.is_regular_file() && e.file_size() > 0) return true;
    }
    return false;
  };
  // The copy runs on another thread, so the test has to wait for the first bytes before it can
  // look at a half-done copy.
  ASSERT_TRUE(test::wait_until(holds_bytes));
  EXPECT_FALSE(std::filesystem::exists(m_dir.file("clip.mp4")));
  ASSERT_EQ(write(w, "second", 6), 6);
  // Closing the only write end gives the copier its end of file; without it the join below would
  // never return.
  close(w);
  copier.join();
  // The descriptor still belongs to the test after the copy, and it is closed only once the copier
  // can no longer read from it.
  close(r);
  ASSERT_TRUE(copied.has_value());
  EXPECT_EQ(*copied, m_dir.file("clip.mp4"));
  EXPECT_EQ(test::read_file_or_empty(*copied), "first second");
  // A single entry shows that the hidden name is gone, not just joined by the real one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.path()), {}), 1);
}

TEST_F(FreeNames, TwoClaimsOfOneNameGetTwoFiles) {
  auto a = create_free_file(m_dir.path(), "p.png");
  // The first claim has already made its file, so the second finds "p.png" taken although nothing
  // was written to it. Both descriptors are the caller's to close.
  auto b = create_free_file(m_dir.path(), "p.png");
  ASSERT_TRUE(a && b);
  close(a->fd);
  close(b->fd);
  EXPECT_EQ(a->path, m_dir.file("p.png"));
  EXPECT_EQ(b->path, m_dir.file("p(1).png"));
}

// A name the system reads only up to a NUL byte meets the same taken file under every
// candidate: each search gives up after its bounded tries instead of looping for ever.
TEST_F(FreeNames, SearchesEndWhenEveryCandidateIsTaken) {
  hold("a.txt");
  // The length is given because a string built from the bare literal would end at the NUL. A
  // candidate such as "a.txt", NUL, "(1).png" still reads as "a.txt" to the system, so counting up
  // never reaches a free name.
  const std::string cut("a.txt\0.png", 10);
  test::TempDir outside;
  test::write_file(outside.file("src"), "bytes");
  // This search has no error to give and answers with no name; the two below report EEXIST.
  EXPECT_EQ(unique_target_path(m_dir.path(), cut), std::nullopt);
  const auto created = create_free_file(m_dir.path(), cut);
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error().err, EEXIST);
  const auto copied = copy_to_free_name(outside.file("src"), m_dir.path(), cut);
  ASSERT_FALSE(copied.has_value());
  EXPECT_EQ(copied.error().err, EEXIST);
  // Nothing but the file that was there: no partial copy under a hidden name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.path()), {}), 1);
  EXPECT_EQ(test::read_file_or_empty(m_dir.file("a.txt")), "x");
}

TEST(PathWithin, ComparesWholeComponents) {
  EXPECT_TRUE(path_within("/case", "/case"));
  EXPECT_TRUE(path_within("/case/shots/a", "/case"));
  EXPECT_TRUE(path_within("/case/shots", "/case/"));
  EXPECT_TRUE(path_within("/anything", "/"));
  // "/case2" starts with the text "/case", so a plain prefix test would let it in: the match must
  // end at a slash or at the end of the path.
  EXPECT_FALSE(path_within("/case2/shots", "/case"));
  EXPECT_FALSE(path_within("/cas", "/case"));
  // The empty text is a prefix of any path, yet as a folder it holds nothing.
  EXPECT_FALSE(path_within("/case/x", ""));
}

TEST(CanonicalizeForCreate, ResolvesTheExistingPartAndKeepsTheRest) {
  test::TempDir dir;
  // The temporary folder's own path may run through a link, so the expected results are built on
  // its resolved form.
  const std::string real = *canonicalize(dir.path());
  std::filesystem::create_directories(dir.file("case/shots"));
  // With this link the existing part resolves to "/" alone, and the rest must join it as "/new",
  // not "//new".
  ASSERT_EQ(symlink("/", dir.file("case/root-link").c_str()), 0);
  EXPECT_EQ(canonicalize_for_create(dir.file("case/shots")), real + "/case/shots");
  // The "." and the closing slash disappear, while "new/deeper", which does not exist, is added to
  // the resolved part as text.
  EXPECT_EQ(canonicalize_for_create(dir.file("case/./shots/new/deeper/")), real + "/case/shots/new/deeper");
  // Here ".." follows a folder that exists, so it can be resolved.
  EXPECT_EQ(canonicalize_for_create(dir.file("case/shots/../shots/x")), real + "/case/shots/x");
  // A link among the existing folders is followed: where the folder would really be made.
  EXPECT_EQ(canonicalize_for_create(dir.file("case/root-link/new")), "/new");
  // ".." below a folder that does not exist yet cannot be resolved: refused.
  EXPECT_EQ(canonicalize_for_create(dir.file("case/new/../../x")), std::nullopt);
}

}  // namespace
}  // namespace qm
