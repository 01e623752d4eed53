// Image listings by name and image reading by header.
#include "commands/files/image_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "image/image_files.h"
#include "lib/base64.h"
#include "testkit/testkit.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// The fixture script is found from this folder. Without the variable, three steps up from the
// program lead there: /src/build/tests/prog gives /src.
std::string source_dir() {
  if (const char* s = std::getenv("QM_SOURCE_DIR")) return s;
  // Run by hand: the program lies in <source>/<build>/tests/.
  return fs::canonical("/proc/self/exe").parent_path().parent_path().parent_path().string();
}

// Images of every header format, made once by the fixture script.
class Images : public ::testing::Test {
 protected:
  // Runs once for the whole suite, as the images are costly to make and the tests only read them.
  // What a test writes goes to its own m_dir.
  static void SetUpTestSuite() {
    s_dir = new test::TempDir;
    // The single quotes keep paths with spaces whole in the shell.
    const std::string cmd = "bash '" + source_dir() + "/tests/fixtures/make_images.sh' '" + s_dir->path() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }
  Reply call(const std::string& cmd, json args) { return test::call(m_app, cmd, std::move(args)); }

  static test::TempDir* s_dir;
  test::TempDir m_dir;
  NullHost m_host;
  App m_app{m_host};
};
test::TempDir* Images::s_dir = nullptr;

// A name without a point counts as its own extension, so "png" passes. "tif.tif" does not,
// although the header reader knows TIFF: listing by name and reading by content have separate
// rules.
TEST_F(Images, ExtensionRuleLooksOnlyAfterTheLastPoint) {
  for (const char* yes : {"a.PNG", ".b.jpg", "c.jpeg", "d.WebP", "e.bmp", "f.gif", "png", ".png", "x.y.JpG"}) {
    EXPECT_TRUE(is_image_ext(yes)) << yes;
  }
  for (const char* no : {"e.png.bak", "c.txt", "tif.tif", "a.", "", "a.pngx", "jpgs"})
    EXPECT_FALSE(is_image_ext(no)) << no;
}

TEST_F(Images, SizesComeFromTheHeadersOfEveryFormat) {
  std::ifstream sizes(s_dir->file("sizes.txt"));
  std::string name;
  uint32_t w = 0, h = 0;
  int seen = 0;
  // Each line of sizes.txt holds a file name, its width and its height, and the loop ends at the
  // first line that does not fit.
  while (sizes >> name >> w >> h) {
    const std::string bytes = test::read_file_or_empty(s_dir->file(name));
    const auto size = image_size_from_header(bytes);
    ASSERT_TRUE(size.has_value()) << name << ": " << size.error();
    EXPECT_EQ(size->width, w) << name;
    EXPECT_EQ(size->height, h) << name;
    ++seen;
  }
  // A missing or empty sizes.txt would skip the loop and let the test pass with nothing checked.
  EXPECT_EQ(seen, 8);
}

TEST_F(Images, DamagedOrForeignHeadersAreNotImages) {
  const std::string png = test::read_file_or_empty(s_dir->file("png.png"));
  const std::string tiff = test::read_file_or_empty(s_dir->file("tiff.tif"));
  const std::string webp = test::read_file_or_empty(s_dir->file("lossy.webp"));
  // Most cases are real signatures cut off before the size. Twelve bytes of a PNG, for example,
  // hold the 8-byte signature and a chunk length but no width yet.
  for (const std::string& bad :
       {std::string("plain text"), std::string(), png.substr(0, 12), std::string("\xFF\xD8\xFF"), std::string("GIF89a"),
        std::string("BM"), tiff.substr(0, 6), webp.substr(0, 16),
        std::string("\0\0\1\0", 4) /* an icon: outside the six formats */}) {
    const auto size = image_size_from_header(bad);
    EXPECT_FALSE(size.has_value()) << bad.size();
    // Asking for the error of an expected that holds a value is undefined, and EXPECT_FALSE does
    // not stop the test.
    if (!size) {
      EXPECT_FALSE(size.error().empty()) << bad.size();
    }
  }
}

TEST_F(Images, ReadImageGoesByContentAndAnswersTheBytes) {
  const std::string png = test::read_file_or_empty(s_dir->file("png.png"));
  // PNG bytes under a .jpg name: the answer has to come from the content.
  test::write_file(m_dir.file("x.jpg"), png);
  const Reply r = call("read_image", {{"path", m_dir.file("x.jpg")}});
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value["name"], "x.jpg");
  EXPECT_EQ(r.value["width"], 7);
  EXPECT_EQ(r.value["height"], 5);
  EXPECT_EQ(base64_decode(r.value["data_base64"].get<std::string>()).value_or(""), png);
  // The name is what follows the last "/" or "\\" of the path as given.
  test::write_file(m_dir.file("a\\y.jpg"), png);
  // On Linux the backslash is an ordinary character of this file's name, yet the name in the
  // answer is cut there too.
  EXPECT_EQ(call("read_image", {{"path", m_dir.file("a\\y.jpg")}}).value["name"], "y.jpg");

  test::write_file(m_dir.file("t.png"), "just text");
  const Reply text = call("read_image", {{"path", m_dir.file("t.png")}});
  EXPECT_EQ(text.value["code"], "FILE.NOT_IMAGE");
  EXPECT_EQ(text.value["params"]["path"], m_dir.file("t.png"));
  const Reply missing = call("read_image", {{"path", m_dir.file("none.png")}});
  EXPECT_EQ(missing.value["code"], "FILE.NOT_FOUND");
  EXPECT_EQ(missing.value["detail"], "No such file or directory (os error 2)");
  // A file used as a folder gives another system error than a missing file, but the caller gets
  // the same code.
  EXPECT_EQ(call("read_image", {{"path", m_dir.file("t.png/x.png")}}).value["code"], "FILE.NOT_FOUND");
  // The folder exists, so this is a failed read and not a missing file.
  EXPECT_EQ(call("read_image", {{"path", m_dir.path()}}).value["code"], "FILE.READ_FAILED");
}

TEST_F(Images, ListImagesByNameWithTimes) {
  for (const char* n : {"b.jpg", "a.PNG", ".b.jpg", "c.txt", "e.png.bak", "png"}) test::write_file(m_dir.file(n), "x");
  fs::create_directory(m_dir.file("d.png"));
  fs::create_symlink(m_dir.file("a.PNG"), m_dir.file("link.gif"));
  fs::create_symlink(m_dir.file("gone"), m_dir.file("dangling.gif"));
  test::write_file(m_dir.file("sub/nested.png"), "x");
  const json r = call("list_images", {{"dir", m_dir.path()}}).value;
  std::vector<std::string> names;
  for (const json& e : r) names.push_back(e["name"]);
  // Sorted by bytes, so the point comes before the letters. The folder d.png, the dangling link
  // and the image in sub are left out, while a link to an image is listed.
  EXPECT_EQ(names, (std::vector<std::string>{".b.jpg", "a.PNG", "b.jpg", "link.gif", "png"}));
  EXPECT_EQ(r[1]["path"], m_dir.file("a.PNG"));
  EXPECT_GT(r[1]["modifiedMs"].get<uint64_t>(), 0u);
  EXPECT_TRUE(r[1]["createdMs"].is_number_unsigned());

  // A missing folder and a file in its place both answer an empty list instead of an error.
  for (const std::string& not_dir : {m_dir.file("missing"), m_dir.file("b.jpg")}) {
    EXPECT_EQ(call("list_images", {{"dir", not_dir}}).value, json::array());
    EXPECT_EQ(call("list_screenshot_dirs", {{"root", not_dir}}).value, json::array());
  }
}

TEST_F(Images, ScreenshotFoldersWithImagesSortedByBytes) {
  for (const char* n : {"B/1.png", "B/2.jpg", "a/1.gif", ".thumbs/1.png", "empty/readme.txt", "deep/inner/1.png"}) {
    test::write_file(m_dir.file(n), "x");
  }
  fs::create_directory(m_dir.file("a/folder.png"));
  const json r = call("list_screenshot_dirs", {{"root", m_dir.path()}}).value;
  // "B" comes before "a" because capitals have smaller byte values. Only images directly in a
  // folder count, so deep is missing, a/folder.png adds nothing to the 1, and the hidden .thumbs
  // is skipped although it holds an image.
  EXPECT_EQ(r, json::parse(R"([{"name":"B","path":")" + m_dir.file("B") + R"(","imageCount":2},)" +
                           R"({"name":"a","path":")" + m_dir.file("a") + R"(","imageCount":1}])"));
}

}  // namespace
}  // namespace qm
