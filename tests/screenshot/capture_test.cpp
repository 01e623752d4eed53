// Screen and region captures over a screen made by the test: which monitor a point chooses,
// how a rectangle is cut at that monitor's edges, and the failures of each step.
#include <gtest/gtest.h>
#include <stb_image.h>

#include "commands/screenshot/capture.h"
#include "lib/base64.h"

namespace qm::test {
namespace {

// Monitors whose pixel (x, y) holds x, y, the monitor's number and 255.
class FakeScreen : public ScreenSource {
 public:
  std::vector<ScreenMonitor> list;
  // A text that is not empty makes the matching call fail with exactly that text.
  std::string list_error, capture_error;

  std::expected<std::vector<ScreenMonitor>, std::string> monitors() override {
    if (!list_error.empty()) return std::unexpected(list_error);
    return list;
  }
  std::expected<RgbaPicture, std::string> capture(const ScreenMonitor& m) override {
    if (!capture_error.empty()) return std::unexpected(capture_error);
    // The number is the monitor's place in the list, found by its top left corner, so no two
    // monitors in a list may share one.
    const auto number = static_cast<uint8_t>(std::find_if(list.begin(), list.end(), [&](const auto& o) {
                                               return o.left == m.left && o.top == m.top;
                                             }) - list.begin());
    // The size is computed as size_t from the first factor on, so large monitors do not overflow
    // 32 bits.
    RgbaPicture p{m.width, m.height, std::vector<uint8_t>(size_t{m.width} * m.height * 4)};
    for (uint32_t y = 0; y < m.height; ++y) {
      for (uint32_t x = 0; x < m.width; ++x) {
        uint8_t* px = &p.pixels[(size_t{y} * m.width + x) * 4];
        // Positions wrap at 256. The monitors used here are smaller than that both ways, so each
        // pixel value names exactly one place.
        px[0] = static_cast<uint8_t>(x), px[1] = static_cast<uint8_t>(y), px[2] = number, px[3] = 255;
      }
    }
    return p;
  }
};

// The primary at the origin, a second monitor to its left.
FakeScreen two_monitors() {
  FakeScreen s;
  // The second monitor covers x from -120 to -1 and y from 20 to 109, so its top is not level with
  // the primary's.
  s.list = {{0, 0, 200, 100, true}, {-120, 20, 120, 90, false}};
  return s;
}

// The capture decoded: its pixels as RGBA, and the PNG's colour type.
struct Decoded {
  int width = 0, height = 0, colour_type = 0;
  std::vector<uint8_t> rgba;
};
Decoded decode(const CaptureImage& img) {
  const auto png = base64_decode(img.data_base64);
  EXPECT_TRUE(png.has_value());
  Decoded d;
  // The colour type is byte 25 of a PNG: 8 bytes of signature, 8 of chunk length and name, 8 of
  // width and height, 1 of bit depth. It is read from the file because stb_image is asked for four
  // channels below and would hide a picture stored without alpha.
  d.colour_type = static_cast<uint8_t>((*png)[25]);
  int n = 0;
  stbi_uc* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png->data()), static_cast<int>(png->size()),
                                      &d.width, &d.height, &n, 4);
  EXPECT_NE(px, nullptr);
  d.rgba.assign(px, px + size_t(d.width) * d.height * 4);
  stbi_image_free(px);
  return d;
}

struct RegionCase {
  const char* label;
  int32_t x, y;
  uint32_t width, height;
  // A zero in either one means the cut leaves nothing and an error is expected.
  uint32_t want_w, want_h;
  std::array<uint8_t, 3> corner;  // the first pixel: x and y on its monitor, the monitor's number
};

class RegionTest : public ::testing::TestWithParam<RegionCase> {};

TEST_P(RegionTest, CutAtTheChosenMonitorsEdges) {
  const RegionCase& c = GetParam();
  FakeScreen s = two_monitors();
  auto img = capture_monitor_region(s, c.x, c.y, c.width, c.height);
  // An empty cut is reported by the encoding step; it is not a missing monitor.
  if (c.want_w == 0 || c.want_h == 0) {
    ASSERT_FALSE(img.has_value());
    EXPECT_EQ(img.error().code, "SCREENSHOT.ENCODE_FAILED");
    return;
  }
  ASSERT_TRUE(img.has_value()) << img.error().detail;
  EXPECT_EQ(std::pair(img->width, img->height), std::pair(c.want_w, c.want_h));
  const Decoded d = decode(*img);
  EXPECT_EQ(std::pair(d.width, d.height), std::pair(int(c.want_w), int(c.want_h)));
  EXPECT_EQ(d.colour_type, 6);
  EXPECT_EQ((std::array{d.rgba[0], d.rgba[1], d.rgba[2]}), c.corner);
  // The last pixel is the corner's neighbour by the crop's size: nothing stretched or shifted.
  const uint8_t* last = &d.rgba[d.rgba.size() - 4];
  // For "Inside" the last pixel is 10 + 50 - 1 = 59 across and 10 + 40 - 1 = 49 down.
  EXPECT_EQ((std::array{last[0], last[1], last[2], last[3]}),
            (std::array<uint8_t, 4>{uint8_t(c.corner[0] + c.want_w - 1), uint8_t(c.corner[1] + c.want_h - 1),
                                    c.corner[2], 255}));
}

// On the left monitor, x -100 is column 20 and y 30 is row 10, which leaves 120 - 20 = 100 by 90 -
// 10 = 80. The point (-10, 5) lies above that monitor and left of the primary, so the first one is
// used with x raised to 0 and the width still 30. At x 250 the first monitor is chosen as well,
// but nothing of it is left. The labels become test names, so they must be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Regions, RegionTest,
    ::testing::Values(RegionCase{"Inside", 10, 10, 50, 40, 50, 40, {10, 10, 0}},
                      RegionCase{"PastRightAndBottomEdge", 150, 80, 100, 100, 50, 20, {150, 80, 0}},
                      RegionCase{"OnTheLeftMonitor", -100, 30, 500, 500, 100, 80, {20, 10, 1}},
                      RegionCase{"OnNoMonitorTakesTheFirstFromItsEdges", -10, 5, 30, 30, 30, 30, {0, 5, 0}},
                      RegionCase{"OneColumnAtTheRightEdge", 199, 50, 10, 10, 1, 10, {199, 50, 0}},
                      RegionCase{"PastTheFirstMonitorIsEmpty", 250, 50, 10, 10, 0, 10, {}},
                      RegionCase{"ZeroHeightAsked", 5, 5, 10, 0, 10, 0, {}}),
    [](const auto& info) { return info.param.label; });

TEST(Capture, ScreenTakesTheFirstMonitorListed) {
  FakeScreen s = two_monitors();
  auto img = capture_first_monitor(s);
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(std::pair(img->width, img->height), std::pair(200u, 100u));
  const Decoded d = decode(*img);
  EXPECT_EQ(std::pair(d.width, d.height), std::pair(200, 100));
  // The third value is the monitor's number, so 0 proves the picture came from the first in the
  // list.
  EXPECT_EQ((std::array{d.rgba[0], d.rgba[1], d.rgba[2]}), (std::array<uint8_t, 3>{0, 0, 0}));
}

TEST(Capture, FailuresOfEachStep) {
  struct Case {
    const char* label;
    FakeScreen screen;
    bool region;
    std::string code, detail;
  };
  FakeScreen listing_fails = two_monitors();
  listing_fails.list_error = "no display";
  FakeScreen capture_fails = two_monitors();
  capture_fails.capture_error = "XGetImage 失败";
  // An empty list without an error: listing works but finds nothing, which has its own code.
  FakeScreen none;
  // Only the listing step words its detail differently for the two commands; the code is the same
  // for both.
  const std::vector<Case> cases = {
      {"ScreenListing", listing_fails, false, "SCREENSHOT.CAPTURE_FAILED", "枚举显示器失败: no display"},
      {"RegionListing", listing_fails, true, "SCREENSHOT.CAPTURE_FAILED", "定位显示器失败: no display"},
      {"ScreenNone", none, false, "SCREENSHOT.NO_MONITOR", "没有检测到显示器"},
      {"RegionNone", none, true, "SCREENSHOT.NO_MONITOR", "没有检测到显示器"},
      {"ScreenCapture", capture_fails, false, "SCREENSHOT.CAPTURE_FAILED", "截屏失败: XGetImage 失败"},
      {"RegionCapture", capture_fails, true, "SCREENSHOT.CAPTURE_FAILED", "截屏失败: XGetImage 失败"},
  };
  // Copied because the fake's methods are not const and the cases are.
  for (Case c : cases) {
    // The rectangle lies well inside the primary, so its geometry cannot be the cause of a
    // failure.
    auto img = c.region ? capture_monitor_region(c.screen, 1, 1, 5, 5) : capture_first_monitor(c.screen);
    ASSERT_FALSE(img.has_value()) << c.label;
    EXPECT_EQ(img.error().code, c.code) << c.label;
    EXPECT_EQ(img.error().detail, c.detail) << c.label;
    EXPECT_TRUE(img.error().params.is_null()) << c.label;
  }
}

}  // namespace
}  // namespace qm::test
