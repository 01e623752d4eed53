// The folder scan: which entries are hashed, the listing's order kept for results and progress
// although the files are hashed in parallel, skipped files, and the cancel flag.
#include "commands/dedup/folder_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/dedup/dhash.h"
#include "testkit/pictures.h"
#include "testkit/testkit.h"

namespace qm::dedup {
namespace {

// One call of the progress callback, kept so that a test can compare whole sequences afterwards.
struct Progress {
  uint32_t done, total;
  std::string current;
  bool operator==(const Progress&) const = default;
};

// v sets the horizontal slope, so files made with different values get different pixels: v = 5 at
// x 10, y 2, channel 1 gives 50 + 6 + 50 = 106. The scan test expects this 40 x 30 size in its
// results.
image::Image shade(uint32_t v) {
  return test::picture(40, 30, image::Layout{3, 1}, [v](uint32_t x, uint32_t y, uint32_t c) {
    return (x * v + y * 3 + c * 50) % 256;
  });
}

class FolderScan : public ::testing::Test {
 protected:
  // Clearing first makes m_events describe the latest scan alone. The callback appends without a
  // lock, so it counts on analyze_dir reporting one file at a time.
  std::expected<json, AppError> scan(const std::string& dir) {
    m_events.clear();
    return analyze_dir(dir, [this](uint32_t done, uint32_t total, const std::string& current) {
      m_events.push_back({done, total, current});
    });
  }
  test::TempDir m_dir;
  std::vector<Progress> m_events;
};

TEST_F(FolderScan, HashesImageFilesInListingOrderAndSkipsTheRest) {
  const std::string d = m_dir.path();
  test::write_file(d + "/a.PNG", test::png_bytes(shade(5)));
  test::write_file(d + "/b.jpeg", test::jpeg_bytes(shade(9)));
  test::write_file(d + "/c.txt", "text");
  // A folder with an image extension: neither it nor the picture inside may appear, so the name
  // alone is not enough and the scan does not descend.
  mkdir((d + "/d.png").c_str(), 0700);
  test::write_file(d + "/d.png/inner.png", test::png_bytes(shade(2)));
  // Valid PNG data, but without an extension the file is not even counted.
  test::write_file(d + "/e", test::png_bytes(shade(2)));
  test::write_file(d + "/f.png", test::jpeg_bytes(shade(7)));  // JPEG data named .png: skipped
  ASSERT_EQ(symlink("a.PNG", (d + "/g.gif").c_str()), 0);       // a link is followed (and fails as GIF)
  ASSERT_EQ(symlink("b.jpeg", (d + "/h.jpg").c_str()), 0);
  ASSERT_EQ(symlink("missing.png", (d + "/i.png").c_str()), 0);  // dangling: no file
  for (int i = 0; i < 30; ++i) test::write_file(d + "/n" + std::to_string(i) + ".bmp", test::bmp_bytes(shade(i)));

  // Skipped files are reported on stderr only. The capture ends before the first assertion on the
  // result, so a failure there cannot leave it running.
  testing::internal::CaptureStderr();
  const auto got = scan(d + "/");  // the folder as given, ending in a separator
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(got.has_value()) << app_error_debug(got.error());

  std::vector<std::string> kept;
  for (const std::string& n : test::listing(d)) {
    // What remains are the candidates, including f.png and g.gif, which fail later but still count
    // as progress: 5 named files and 30 bitmaps make 35 events and 33 results.
    if (n == "c.txt" || n == "d.png" || n == "e" || n == "i.png") continue;
    kept.push_back(n);
  }
  ASSERT_EQ(m_events.size(), kept.size());
  std::vector<std::string> hashed;
  for (size_t i = 0; i < kept.size(); ++i) {
    // The total is already complete in the first event, and done rises by one in listing order,
    // whichever file finishes hashing first.
    EXPECT_EQ(m_events[i], (Progress{static_cast<uint32_t>(i + 1), static_cast<uint32_t>(kept.size()), kept[i]}));
    if (kept[i] != "f.png" && kept[i] != "g.gif") hashed.push_back(kept[i]);
  }
  ASSERT_EQ(got->size(), hashed.size());
  for (size_t i = 0; i < hashed.size(); ++i) {
    const json& item = (*got)[i];
    const std::string path = d + "/" + hashed[i];
    struct stat st {};
    // stat follows links, so h.jpg is expected with the size and time of b.jpeg but under its own
    // name and path.
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    const auto hash = dhash_file(path);
    ASSERT_TRUE(hash.has_value());
    EXPECT_EQ(item, (json{{"name", hashed[i]},
                          {"path", path},
                          {"size", st.st_size},
                          {"modifiedMs", modified_ms(st)},
                          {"width", 40},
                          {"height", 30},
                          {"dhashHex", hash->hex}}));
  }
  EXPECT_NE(err.find("dedup.analyze_dir: f.png: DEDUP.DECODE_FAILED: 无法解码图片: not a PNG file (no PNG signature)\n"),
            std::string::npos)
      << err;
  // Only the prefix is compared; the rest of the GIF decoder's text is left open.
  EXPECT_NE(err.find("dedup.analyze_dir: g.gif: DEDUP.DECODE_FAILED: 无法解码图片: GIF: "), std::string::npos) << err;
}

TEST_F(FolderScan, MissingFoldersAndFilesGiveAnEmptyList) {
  test::write_file(m_dir.file("x.png"), test::png_bytes(shade(1)));
  // The last path has a NUL byte after the real folder's name. Cut at that byte it would name the
  // existing folder and find x.png, so the empty list shows that the whole string counts.
  for (const std::string& dir : {m_dir.file("none"), m_dir.file("x.png"), std::string(),
                                 m_dir.path() + std::string(1, '\0') + "x"}) {
    const auto got = scan(dir);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, json::array());
    EXPECT_TRUE(m_events.empty());
  }
}

TEST_F(FolderScan, ACancelStopsTheScanBeforeItsNextFileAndTheNextScanRuns) {
  for (int i = 0; i < 20; ++i) test::write_file(m_dir.file(std::to_string(i) + ".png"), test::png_bytes(shade(i)));
  m_events.clear();
  // This calls analyze_dir directly because the callback must also cancel, which the one in scan
  // does not do.
  const auto got = analyze_dir(m_dir.path(), [this](uint32_t done, uint32_t total, const std::string& current) {
    m_events.push_back({done, total, current});
    cancel_scans();  // the user stops the scan as its first progress arrives
  });
  // A cancelled scan returns an error, not the list of the files hashed so far.
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), app_error_new("DEDUP.CANCELLED", "分析已中止"));
  ASSERT_EQ(m_events.size(), 1u);  // nothing after the flag was seen
  EXPECT_EQ(m_events[0].done, 1u);

  // A cancel before a scan starts is forgotten when it starts.
  cancel_scans();
  const auto again = scan(m_dir.path());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->size(), 20u);
  // scan cleared the events of the cancelled run, so this last event belongs to the new one.
  EXPECT_EQ(m_events.back().done, 20u);
}

TEST_F(FolderScan, ModificationTimesBefore1970AreNegative) {
  test::write_file(m_dir.file("old.png"), test::png_bytes(shade(3)));
  // The nanoseconds count forward from the second, even a negative one: -1 s + 0.5 s = -0.5 s,
  // hence -500 ms. The first entry is the access time, the second the modification time.
  const timespec times[2] = {{0, 0}, {-1, 500000000}};  // half a second before the epoch
  // The time is set after the file is written, since writing would replace it with the current
  // time.
  ASSERT_EQ(utimensat(AT_FDCWD, m_dir.file("old.png").c_str(), times, 0), 0);
  const auto got = scan(m_dir.path());
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0]["modifiedMs"], -500);
}

}  // namespace
}  // namespace qm::dedup
