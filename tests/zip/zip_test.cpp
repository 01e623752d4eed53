// The ZIP layer: what the writer produces reads back through the reader entry by entry, in
// order, with the fixed entry settings; the reader's caps and checks hold.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testkit/testkit.h"
#include "zip/zip_output.h"
#include "zip/zip_reader.h"
#include "zip/zip_writer.h"

namespace qm::zip {
namespace {

std::string noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

TEST(ZipWriter, EntriesReadBackInOrderWithFixedSettings) {
  test::TempDir dir;
  const std::string path = dir.file("out.zip");
  {
    auto out = Output::create(path);
    ASSERT_TRUE(out);
    for (int i = 0; i < 40; ++i)
      ASSERT_TRUE(out->writer().add("e" + std::to_string(i) + "/é.bin", noise(static_cast<size_t>(i) * 50000, i)));
    ASSERT_TRUE(out->writer().add("empty", ""));
    EXPECT_FALSE(out->writer().add("empty", "again"));
    ASSERT_TRUE(out->commit());
  }
  auto r = Reader::open(path);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->count(), 41u);
  for (uint64_t i = 0; i < 40; ++i) {
    EXPECT_EQ(r->info(i)->name, "e" + std::to_string(i) + "/é.bin");
    EXPECT_EQ(*r->read(i, kPictureCap), noise(i * 50000, static_cast<uint32_t>(i)));
  }
  EXPECT_EQ(*r->read(40, kTextCap), "");
  // Method 8, DOS date 1980-01-01 00:00 and no extra field, in every local header.
  const std::string bytes = test::read_file_or_empty(path);
  EXPECT_EQ(bytes.substr(4, 2), std::string("\x14\x00", 2));
  EXPECT_EQ(bytes.substr(8, 6), std::string("\x08\x00\x00\x00\x21\x00", 6));
  EXPECT_EQ(bytes.substr(28, 2), std::string("\x00\x00", 2));
}

TEST(ZipOutput, NothingReplacesTheOutputUnlessCommitted) {
  test::TempDir dir;
  const std::string path = dir.file("keep.zip");
  test::write_file(path, "old");
  {
    auto out = Output::create(path);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->writer().add("a", "b"));
  }
  EXPECT_EQ(test::read_file_or_empty(path), "old");
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST(ZipReader, CapsAndOpenErrors) {
  test::TempDir dir;
  const std::string path = dir.file("big.zip");
  {
    auto out = Output::create(path);
    ASSERT_TRUE(out->writer().add("big", std::string(3 << 20, 'a')));
    ASSERT_TRUE(out->commit());
  }
  auto r = Reader::open(path);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->read(0, 1 << 20));
  EXPECT_EQ(r->read_prefix(0, 65536)->size(), 65536u);
  EXPECT_EQ(r->find("big"), 0u);
  EXPECT_EQ(r->find("small"), std::nullopt);
  EXPECT_NE(Reader::open(dir.file("none.zip")).error().os_errno, 0);
  test::write_file(dir.file("text.zip"), "not a zip at all");
  EXPECT_EQ(Reader::open(dir.file("text.zip")).error().os_errno, 0);
  EXPECT_NE(Reader::open(dir.path()).error().os_errno, 0);
}

}  // namespace
}  // namespace qm::zip
