// The ZIP layer: what the writer produces reads back through the reader entry by entry, in
// order, with the fixed entry settings; the reader's caps and checks hold.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/testkit.h"
#include "zip/entry_name.h"
#include "zip/zip_output.h"
#include "zip/zip_reader.h"
#include "zip/zip_writer.h"

namespace qm::zip {
namespace {

// Fills the string from a 32-bit generator whose state wraps on overflow and keeps the top byte of
// each state. The same size and seed give the same bytes, so a test can build the expected content
// again instead of storing it. Such bytes hardly compress, which keeps deflated entries about as
// large as their input. A size of 0 gives an empty string.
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
    // Sizes run from 0 to 1950000 bytes in steps of 50000, so the first entry is empty and the
    // later ones are large. The index is also the seed, which makes an entry that comes back in
    // the wrong place show up as wrong content.
    for (int i = 0; i < 40; ++i)
      ASSERT_TRUE(out->writer().add("e" + std::to_string(i) + "/é.bin", noise(static_cast<size_t>(i) * 50000, i)));
    ASSERT_TRUE(out->writer().add("empty", ""));
    // A name already taken is refused, but the refusal leaves the writer usable: the commit below
    // still succeeds and the package holds 40 + 1 entries.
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
  // Offsets count from the start of the file, so these lines look at the first entry's header:
  // version needed at 4, method at 8, time at 10, date at 12, length of the extra field at 28. The
  // date 0x0021 is year 0 after 1980, month 1 (1 << 5) and day 1. The explicit lengths keep the
  // NUL bytes in the expected strings.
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
    // The scope ends without a commit, so destroying the output has to drop what was written and
    // leave the old file alone.
    ASSERT_TRUE(out->writer().add("a", "b"));
  }
  EXPECT_EQ(test::read_file_or_empty(path), "old");
  int files = 0;
  // Adds 1 for each regular file. A total of 1 means that only the old package is there and no
  // temporary file was left beside it.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST(ZipReader, CapsAndOpenErrors) {
  test::TempDir dir;
  const std::string path = dir.file("big.zip");
  {
    auto out = Output::create(path);
    // 3 MiB of one letter deflates to a few KiB. The refusal under the 1 MiB cap below therefore
    // shows that the cap counts unpacked bytes, not the size in the package.
    ASSERT_TRUE(out->writer().add("big", std::string(3 << 20, 'a')));
    ASSERT_TRUE(out->commit());
  }
  auto r = Reader::open(path);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->read(0, 1 << 20));
  // Unlike a capped read, a prefix read of a longer entry succeeds and returns just the bytes
  // asked for.
  EXPECT_EQ(r->read_prefix(0, 65536)->size(), 65536u);
  EXPECT_EQ(r->find("big"), 0u);
  EXPECT_EQ(r->find("small"), std::nullopt);
  // The error tells two kinds of failure apart: os_errno is set when the system could not open or
  // read the path (missing file, folder) and is 0 when the file was read but is not a package.
  EXPECT_NE(Reader::open(dir.file("none.zip")).error().os_errno, 0);
  test::write_file(dir.file("text.zip"), "not a zip at all");
  EXPECT_EQ(Reader::open(dir.file("text.zip")).error().os_errno, 0);
  EXPECT_NE(Reader::open(dir.path()).error().os_errno, 0);
}

// A package of stored entries whose names are written as given, NUL bytes included (the
// writer refuses such names, and the reader's library turns a NUL into a blank).
std::string raw_package(const std::vector<std::string>& names) {
  // Appends the low n bytes of v, least significant first, as ZIP stores its numbers: le(s, 20, 2)
  // adds 14 00. Higher bytes are dropped silently, so a value must fit its field.
  const auto le = [](std::string& s, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  std::string local, central;
  for (const std::string& name : names) {
    // Taken before the local header is appended, since the directory record must point at the
    // header's first byte. A header is 30 bytes plus the name: after "word/document.xml" (17
    // bytes) the second entry starts at 47.
    const uint64_t offset = local.size();
    le(local, 0x04034b50, 4);
    le(local, 20, 2);
    le(local, 0, 2);
    le(local, 0, 2);  // stored
    le(local, 0, 4);
    le(local, 0, 4);  // CRC-32 of nothing
    le(local, 0, 4);
    le(local, 0, 4);
    le(local, name.size(), 2);
    le(local, 0, 2);
    local += name;
    // The directory record of the same entry, 46 fixed bytes and the name. It is gathered in its
    // own string because all records must follow the last local entry.
    le(central, 0x02014b50, 4);
    le(central, 20, 2);
    le(central, 20, 2);
    le(central, 0, 2);
    le(central, 0, 2);
    le(central, 0, 4);
    le(central, 0, 4);
    le(central, 0, 4);
    le(central, 0, 4);
    le(central, name.size(), 2);
    le(central, 0, 2);
    le(central, 0, 2);
    le(central, 0, 2);
    le(central, 0, 2);
    le(central, 0, 4);
    le(central, offset, 4);
    central += name;
  }
  std::string end;
  // The end record: two disk numbers, the entry count twice, then the size and the start of the
  // directory. The directory begins right after the local part, so local.size() is its offset.
  le(end, 0x06054b50, 4);
  le(end, 0, 4);
  le(end, names.size(), 2);
  le(end, names.size(), 2);
  le(end, central.size(), 4);
  le(end, local.size(), 4);
  le(end, 0, 2);
  return local + central + end;
}

TEST(ZipNames, UnsafeNamesAreRefusedOnReadingAndNeverWritten) {
  test::TempDir dir;
  const std::string unsafe[] = {"../up.txt",    "word/../../up.txt", "/etc/x",   "C:/x",        "c:x",
                                "word\\x.xml", std::string("a\0b", 3), "..",       "word/..",     ""};
  for (const std::string& name : unsafe) {
    EXPECT_FALSE(is_safe_entry_name(name)) << printable_entry_name(name);
    const std::string path = dir.file("unsafe.zip");
    // The bad name comes second, after an ordinary one, so one unsafe entry is enough to refuse
    // the whole package.
    test::write_file(path, raw_package({"word/document.xml", name}));
    auto r = Reader::open(path);
    ASSERT_FALSE(r) << printable_entry_name(name);
    EXPECT_TRUE(r.error().unsafe_name) << printable_entry_name(name);
    // The file itself could be read, so only unsafe_name sets this failure apart from a damaged
    // package.
    EXPECT_EQ(r.error().os_errno, 0);
    EXPECT_NE(r.error().text.find(printable_entry_name(name)), std::string::npos) << r.error().text;
    auto out = Output::create(dir.file("out.zip"));
    ASSERT_TRUE(out);
    EXPECT_FALSE(out->writer().add(name, "x")) << printable_entry_name(name);
  }
  // Names that only look like those stay.
  for (const std::string name : {"a..b/c.xml", "..x", "x../y", "word/./media/a.png", "word/media/image1.png", "ab:c"}) {
    // Two dots count only as a whole path segment, so "a..b" and "x../y" pass. A colon is refused
    // after a single leading letter, as in "c:x", but not in "ab:c".
    EXPECT_TRUE(is_safe_entry_name(name)) << name;
    const std::string path = dir.file("safe.zip");
    test::write_file(path, raw_package({"word/document.xml", name}));
    auto r = Reader::open(path);
    ASSERT_TRUE(r) << name << ": " << r.error().text;
    // Index 1 is the name under test. It comes back as written: the "." segment in
    // "word/./media/a.png" is not folded away.
    EXPECT_EQ(r->info(1)->name, name);
  }
  // The length of 5 takes in the final NUL. The backslash is escaped as well, so a printed escape
  // cannot be mistaken for the same characters in a name.
  EXPECT_EQ(printable_entry_name(std::string("a\\b\n\0", 5)), "a\\x5Cb\\x0A\\x00");
}

TEST(ZipReader, ReadToHandsOverPiecesUnderTheSameChecks) {
  test::TempDir dir;
  const std::string path = dir.file("pieces.zip");
  const std::string data = noise(size_t{5} << 20, 7);
  {
    auto out = Output::create(path);
    ASSERT_TRUE(out->writer().add("big", data));
    ASSERT_TRUE(out->commit());
  }
  auto r = Reader::open(path);
  ASSERT_TRUE(r);
  std::string got;
  size_t largest = 0, pieces = 0;
  // The callback returns true to go on; the result is then the total number of bytes handed over.
  auto n = r->read_to(0, kPictureCap, [&](std::string_view piece) {
    got.append(piece);
    largest = std::max(largest, piece.size());
    ++pieces;
    return true;
  });
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, data.size());
  EXPECT_EQ(got, data);
  EXPECT_LE(largest, size_t{1} << 20);
  // Pieces of at most 1 MiB need at least 5 calls for 5 MiB; the test asks for more than that
  // minimum.
  EXPECT_GT(pieces, 5u);
  size_t seen = 0;
  // Returns false once 2 MiB have been seen. Stopping early counts as a failure of the read, not
  // as a shorter success.
  auto stopped = r->read_to(0, kPictureCap, [&](std::string_view piece) { return (seen += piece.size()) < (size_t{2} << 20); });
  EXPECT_FALSE(stopped);
  EXPECT_LT(seen, data.size());
  EXPECT_FALSE(r->read_to(0, 1 << 20, [](std::string_view) { return true; })) << "past the cap";
}

// A package made by another writer: "level1" deflated at level 1 with a time stamp and an
// extra field, "stored" not compressed, "text" deflated at the most.
std::string foreign_package(const std::string& dir) {
  // Returns the path, or an empty string when any step that is checked fails; callers test for
  // that first. The entries keep the order of the table, and later tests rely on it: 0 is
  // "level1", 1 is "stored", 2 is "text".
  const std::string path = dir + "/foreign.zip";
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) return {};
  // The sources are read when the package is closed, below.
  const std::string level1 = noise(300000, 3) + std::string(200000, 'a');
  const std::string stored = noise(1000, 4);
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "<w:p>" + std::to_string(i) + "</w:p>";
  const struct {
    const char* name;
    const std::string* data;
    int32_t method;
    uint32_t level;
  } entries[] = {{"level1", &level1, ZIP_CM_DEFLATE, 1}, {"stored", &stored, ZIP_CM_STORE, 0}, {"text", &text, ZIP_CM_DEFLATE, 9}};
  for (const auto& e : entries) {
    // The last argument, 0, leaves ownership of the buffer with the caller. The library keeps only
    // the pointer, so the strings must live until zip_close.
    zip_source_t* src = zip_source_buffer(z, e.data->data(), e.data->size(), 0);
    const zip_int64_t i = zip_file_add(z, e.name, src, 0);
    if (i < 0) return {};
    zip_set_file_compression(z, static_cast<zip_uint64_t>(i), e.method, e.level);
    zip_file_set_mtime(z, static_cast<zip_uint64_t>(i), 1700000000, 0);
    zip_file_extra_field_set(z, static_cast<zip_uint64_t>(i), 0xcafe, ZIP_EXTRA_FIELD_NEW,
                             reinterpret_cast<const zip_uint8_t*>("xy"), 2, ZIP_FL_LOCAL | ZIP_FL_CENTRAL);
  }
  // Compressing and writing happen here, so errors in the data or the file appear only now.
  if (zip_close(z) != 0) return {};
  return path;
}

TEST(ZipWriter, CopiedEntriesKeepTheirDeflateStreamAndTheFixedSettings) {
  test::TempDir dir;
  const std::string from = foreign_package(dir.path());
  ASSERT_FALSE(from.empty());
  auto src = Reader::open(from);
  ASSERT_TRUE(src);
  const std::string path = dir.file("copied.zip");
  {
    auto out = Output::create(path);
    ASSERT_TRUE(out);
    // The source reader stays open past the commit, because a copied entry may be read only when
    // it is written.
    for (uint64_t i = 0; i < src->count(); ++i) ASSERT_TRUE(out->writer().copy(*src, i, "c/" + src->info(i)->name, kPictureCap));
    ASSERT_TRUE(out->commit());
  }
  auto r = Reader::open(path);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->count(), src->count());
  for (uint64_t i = 0; i < r->count(); ++i) {
    const std::string name = src->info(i)->name;
    EXPECT_EQ(r->info(i)->name, "c/" + name);
    EXPECT_EQ(*r->read(i, kPictureCap), *src->read(i, kPictureCap)) << name;
    // A raw read has two levels: the outer one says whether the read worked, the inner one is
    // empty when the entry is not deflated, as for "stored". Its 1000 bytes of noise do not
    // shrink, so the copy may grow a little but must stay under 1100.
    auto theirs = src->read_raw(i, kPictureCap);
    auto ours = r->read_raw(i, kPictureCap);
    ASSERT_TRUE(theirs && ours && *ours) << name;
    // A deflated entry is the same stream; the stored one is deflated on the way.
    if (*theirs) EXPECT_TRUE((*theirs)->stream == (*ours)->stream) << name;
    else EXPECT_LT((*ours)->stream.size(), r->info(i)->size + 100) << name;
  }
  // Every local header: deflate, 1980-01-01 00:00, no extra field.
  const std::string bytes = test::read_file_or_empty(path);
  size_t headers = 0;
  // Searches the whole file, compressed data included, where the four signature bytes could turn
  // up by chance. Matches without the fixed method, time and date are skipped, and the count at
  // the end catches a real header that was skipped for lacking them.
  for (size_t at = bytes.find("PK\x03\x04"); at != std::string::npos; at = bytes.find("PK\x03\x04", at + 4)) {
    if (at + 30 > bytes.size() || bytes.compare(at + 8, 6, std::string("\x08\x00\x00\x00\x21\x00", 6)) != 0) continue;
    ++headers;
    EXPECT_EQ(bytes.substr(at + 28, 2), std::string("\0\0", 2)) << at;
  }
  EXPECT_EQ(headers, r->count());
}

TEST(ZipWriter, ACopiedStreamThatDoesNotMatchItsEntryFailsTheWriter) {
  test::TempDir dir;
  const std::string good = foreign_package(dir.path());
  ASSERT_FALSE(good.empty());
  std::string bytes = test::read_file_or_empty(good);
  auto src = Reader::open(good);
  ASSERT_TRUE(src);
  const auto raw = src->read_raw(2, kPictureCap);
  ASSERT_TRUE(raw && *raw);
  // Finds the stream by its content, so the change below hits compressed data and leaves headers
  // and directory intact. The damaged package therefore still opens.
  const size_t at = bytes.find((*raw)->stream);
  ASSERT_NE(at, std::string::npos);
  bytes[at + (*raw)->stream.size() / 2] ^= 0x10;  // the directory still states the old CRC
  const std::string damaged = dir.file("damaged.zip");
  test::write_file(damaged, bytes);
  auto bad = Reader::open(damaged);
  ASSERT_TRUE(bad);
  const std::string path = dir.file("out.zip");
  auto out = Output::create(path);
  ASSERT_TRUE(out);
  for (uint64_t i = 0; i < bad->count(); ++i) {
    // The failure may show in a copy or only at the commit. The loop accepts both, and the commit
    // must report it either way.
    if (!out->writer().copy(*bad, i, bad->info(i)->name, kPictureCap)) break;
  }
  const auto committed = out->commit();
  ASSERT_FALSE(committed);
  // Only the prefix is compared, as a flipped bit can break the deflate data itself or just change
  // the unpacked bytes.
  EXPECT_TRUE(committed.error().starts_with("entry text: ")) << committed.error();
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Streams of stored blocks, as a writer makes them of data that does not compress: the check
// of a copied stream holds for them as for any other.
TEST(ZipWriter, StoredBlockStreamsAreCheckedLikeAnyOther) {
  // The bitwise CRC-32 that ZIP uses. The term 0u - (c & 1u) is all ones when the low bit is set
  // and 0 otherwise, so the polynomial is applied without a branch. The cast to unsigned char
  // keeps bytes from 0x80 up from spreading their sign into the upper bits.
  const auto crc32 = [](std::string_view data) {
    uint32_t c = 0xFFFFFFFFu;
    for (const char ch : data) {
      c ^= static_cast<unsigned char>(ch);
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
  };
  // A stored block: final flag, LEN and NLEN, the bytes.
  const auto block = [](bool final, std::string_view data, uint32_t nlen_xor = 0xFFFF) {
    // The length must fit 16 bits. For 40000 (0x9C40) the bytes are 40 9C, then the complement
    // 0x63BF as BF 63. Another nlen_xor, such as 0xFFFE, makes the two disagree in one bit.
    const uint32_t len = static_cast<uint32_t>(data.size()), nlen = len ^ nlen_xor;
    std::string b{static_cast<char>(final ? 1 : 0), static_cast<char>(len & 0xFF), static_cast<char>(len >> 8),
                  static_cast<char>(nlen & 0xFF), static_cast<char>(nlen >> 8)};
    return b + std::string(data);
  };
  // The 70000 bytes together exceed the 65535 a stored block can hold, hence two blocks.
  const std::string a = noise(40000, 7), b = noise(30000, 8), whole = a + b;
  const uint32_t crc = crc32(whole);
  // Size and CRC are what the entry claims, whatever the stream holds. The length cases claim
  // 69999 and 70001 for 70000 bytes, and the CRC case swaps the second block for one of equal
  // length, so its size still agrees.
  const struct {
    const char* what;
    std::string stream;
    uint64_t size;
    uint32_t crc;
    const char* error;  // none: the entry is written
  } cases[] = {
      {"two blocks", block(false, a) + block(true, b), whole.size(), crc, nullptr},
      {"one byte changed", block(false, a) + block(true, noise(30000, 9)), whole.size(), crc, "CRC error"},
      {"longer than stated", block(false, a) + block(true, b), whole.size() - 1, crc, "holds more than its stated size"},
      {"shorter than stated", block(false, a) + block(true, b), whole.size() + 1, crc, "ends before its stated size"},
      {"LEN and NLEN disagree", block(false, a) + block(true, b, 0xFFFE), whole.size(), crc, "invalid compressed data"},
      {"no final block", block(false, a) + block(false, b), whole.size(), crc, "invalid compressed data"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so the check that no output exists cannot meet the file of an
    // earlier case.
    test::TempDir dir;
    const std::string path = dir.file("out.zip");
    auto out = Output::create(path);
    ASSERT_TRUE(out);
    // Adding succeeds for the bad streams too; their errors are reported by the commit.
    ASSERT_TRUE(out->writer().add_raw("x", RawEntry{c.stream, c.crc, c.size})) << c.what;
    const auto committed = out->commit();
    if (!c.error) {
      ASSERT_TRUE(committed) << c.what << ": " << committed.error();
      EXPECT_EQ(*Reader::open(path)->read(0, kPictureCap), whole) << c.what;
    } else {
      ASSERT_FALSE(committed) << c.what;
      EXPECT_EQ(committed.error(), std::string("entry x: ") + c.error) << c.what;
      EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
    }
  }
}

// A copied entry is read from its package when it is written: a package cut short since it
// was opened fails the output, which is not kept.
TEST(ZipWriter, ACopyFromAPackageCutShortSinceOpeningFailsTheWriter) {
  test::TempDir dir;
  const std::string from = foreign_package(dir.path());
  ASSERT_FALSE(from.empty());
  auto src = Reader::open(from);
  ASSERT_TRUE(src);
  // 2000 bytes lie past the header of the first entry but inside its data, which starts with
  // 300000 bytes of noise and cannot shrink that far.
  ASSERT_EQ(::truncate(from.c_str(), 2000), 0);
  const std::string path = dir.file("out.zip");
  auto out = Output::create(path);
  ASSERT_TRUE(out);
  // Still succeeds, since the missing bytes are noticed only when the entry is written.
  ASSERT_TRUE(out->writer().copy(*src, 0, "level1", kPictureCap));
  const auto committed = out->commit();
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error(), "entry level1: the package ends within the entry");
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace qm::zip
