// SHA-256 of whole files, directly and through hash_video.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "hash/sha256_file.h"
#include "platform/host.h"
#include "testkit/testkit.h"

namespace qm {
namespace {

// Hashes files with sha256_file and compares the result with one_shot, which digests the same
// bytes from memory in a single call, or with fixed digests. Sizes around a chunk boundary, a file
// whose reported size is wrong, and paths that are not regular files cover the reading loop and
// the opening. The last test sends hash_video through an App to check how digest and errors reach
// the caller.
std::string one_shot(const std::string& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  return to_hex(md, len);
}

struct Sized {
  const char* name;
  size_t size;
};

class WholeFile : public ::testing::TestWithParam<Sized> {};

TEST_P(WholeFile, MatchesTheDigestOfTheWholeContent) {
  test::TempDir dir;
  std::string bytes(GetParam().size, '\0');
  // The shifted term changes the pattern every 512 bytes; without it the content would repeat
  // every 256.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
  test::write_file(dir.file("f"), bytes);
  auto d = sha256_file(dir.file("f"));
  ASSERT_TRUE(d.has_value()) << d.error().message;
  EXPECT_EQ(d->hex, one_shot(bytes));
  EXPECT_EQ(d->size, bytes.size());
}

// A chunk here is 1 << 20, or 1048576 bytes. The sizes cover no data, a last read that is exactly
// full, one byte beyond it, and several chunks with a partial end.
INSTANTIATE_TEST_SUITE_P(Sizes, WholeFile,
                         ::testing::Values(Sized{"Empty", 0}, Sized{"OneByte", 1}, Sized{"OneChunk", 1 << 20},
                                           Sized{"OneChunkAndOneByte", (1 << 20) + 1},
                                           Sized{"SeveralChunks", (3 << 20) + 12345}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Sha256File, KnownDigests) {
  test::TempDir dir;
  test::write_file(dir.file("empty"), "");
  test::write_file(dir.file("abc"), "abc");
  // Fixed values, so this check does not depend on one_shot.
  EXPECT_EQ(sha256_file(dir.file("empty"))->hex, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_file(dir.file("abc"))->hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256File, ReadsOnPastTheSizeGivenAtOpen) {
  // The kernel reports this file as empty, yet it holds a line: the size is only a hint.
  const std::string path = "/proc/version";
  std::ifstream in(path, std::ios::binary);
  if (!in) GTEST_SKIP() << path;
  // Read to the end of the stream, since the reported size cannot tell how much there is.
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(bytes.empty());
  auto d = sha256_file(path);
  ASSERT_TRUE(d.has_value()) << d.error().message;
  EXPECT_EQ(d->hex, one_shot(bytes));
  // The size in the result must be the count of bytes read, not the zero reported for the file.
  EXPECT_EQ(d->size, bytes.size());
}

TEST(Sha256File, HashingAPipeFailsInsteadOfWaitingForAWriter) {
  test::TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.file("folder"));
  for (const char* name : {"pipe", "folder", "missing"}) {
    auto d = sha256_file(dir.file(name));
    ASSERT_FALSE(d.has_value()) << name;
    // All three must fail at the opening stage. A folder can be opened for reading on Linux, so a
    // successful open alone does not prove a regular file.
    EXPECT_TRUE(d.error().at_open) << name;
  }
}

TEST(HashVideo, AnswersDigestSizeAndTimeOrTheFailedPath) {
  test::IsolatedHome home;
  NullHost host;
  App app(host);
  const std::string path = home.root() + "/clip.mp4";
  test::write_file(path, "abc");
  const Reply r = test::call(app, "hash_video", {{"path", path}});
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value["hash"], "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(r.value["sizeBytes"], 3);
  // The time varies from run to run, so only its type and sign are checked.
  EXPECT_GE(r.value["ms"].get<int64_t>(), 0);

  // The name is not ASCII, which shows that the path comes back in the error unchanged.
  const std::string missing = home.root() + "/没有.mp4";
  const Reply e = test::call(app, "hash_video", {{"path", missing}});
  test::expect_app_error(e, "VIDEO.HASH_FAILED", {{"path", missing}});
  EXPECT_TRUE(e.value["detail"].get<std::string>().starts_with("打开文件失败: ")) << e.value;
  ASSERT_EQ(mkfifo((home.root() + "/pipe").c_str(), 0600), 0);
  test::expect_app_error(test::call(app, "hash_video", {{"path", home.root() + "/pipe"}}), "VIDEO.HASH_FAILED",
                         {{"path", home.root() + "/pipe"}});
}

}  // namespace
}  // namespace qm
