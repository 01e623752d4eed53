#include "commands/screenshot/capture.h"

#include <algorithm>
#include <cstring>

#include "image/png_encode.h"
#include "ipc/record_write.h"
#include "lib/base64.h"
#include "lib/result.h"

namespace qm {

namespace {

AppError capture_failed(std::string_view prefix, const std::string& why) {
  return app_error_new("SCREENSHOT.CAPTURE_FAILED", std::string(prefix) + why);
}

AppError no_monitor() { return app_error_new("SCREENSHOT.NO_MONITOR", "没有检测到显示器"); }

[[nodiscard]] std::expected<CaptureImage, AppError> encoded(const RgbaPicture& pic) {
  auto text = TRY(encode_capture_png(pic));
  return CaptureImage{std::move(text), pic.width, pic.height};
}

}  // namespace

std::expected<std::string, AppError> encode_capture_png(const RgbaPicture& pic) {
  auto png = encode_png_fast(pic.pixels.data(), pic.width, pic.height, 4);
  if (!png) return std::unexpected(app_error_new("SCREENSHOT.ENCODE_FAILED", png.error()));
  return base64_encode(*png);
}

std::expected<CaptureImage, AppError> capture_first_monitor(ScreenSource& screen) {
  auto monitors = screen.monitors();
  if (!monitors) return std::unexpected(capture_failed("枚举显示器失败: ", monitors.error()));
  if (monitors->empty()) return std::unexpected(no_monitor());
  auto pic = screen.capture(monitors->front());
  if (!pic) return std::unexpected(capture_failed("截屏失败: ", pic.error()));
  return encoded(*pic);
}

std::expected<CaptureImage, AppError> capture_monitor_region(ScreenSource& screen, int32_t x, int32_t y,
                                                             uint32_t width, uint32_t height) {
  auto monitors = screen.monitors();
  if (!monitors) return std::unexpected(capture_failed("定位显示器失败: ", monitors.error()));
  const auto under = std::find_if(monitors->begin(), monitors->end(), [&](const ScreenMonitor& m) {
    return x >= m.left && int64_t{x} < int64_t{m.left} + m.width && y >= m.top && int64_t{y} < int64_t{m.top} + m.height;
  });
  if (under == monitors->end() && monitors->empty()) return std::unexpected(no_monitor());
  const ScreenMonitor monitor = under != monitors->end() ? *under : monitors->front();
  auto pic = screen.capture(monitor);
  if (!pic) return std::unexpected(capture_failed("截屏失败: ", pic.error()));
  // Offsets in signed arithmetic, held within the picture; sizes cut at its edges.
  const int64_t x0 = std::clamp<int64_t>(int64_t{x} - monitor.left, 0, pic->width);
  const int64_t y0 = std::clamp<int64_t>(int64_t{y} - monitor.top, 0, pic->height);
  const uint32_t w = std::min<uint64_t>(width, pic->width - static_cast<uint64_t>(x0));
  const uint32_t h = std::min<uint64_t>(height, pic->height - static_cast<uint64_t>(y0));
  RgbaPicture crop{w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
  for (uint32_t j = 0; w > 0 && j < h; ++j) {
    std::memcpy(crop.pixels.data() + size_t{j} * w * 4,
                pic->pixels.data() + ((static_cast<size_t>(y0) + j) * pic->width + static_cast<size_t>(x0)) * 4,
                size_t{w} * 4);
  }
  return encoded(crop);
}

CmdResult cmd_capture_screen(CallCtx&, const Args&) {
  auto screen = connect_screen();
  if (!screen) return fail(capture_failed("枚举显示器失败: ", screen.error()));
  auto img = TRY(capture_first_monitor(**screen));
  return rec::to_json_of(img);
}

CmdResult cmd_capture_region(CallCtx&, const Args& args) {
  auto screen = connect_screen();
  if (!screen) return fail(capture_failed("定位显示器失败: ", screen.error()));
  auto img = TRY(capture_monitor_region(**screen, static_cast<int32_t>(args.integer("x")),
                                    static_cast<int32_t>(args.integer("y")),
                                    static_cast<uint32_t>(args.integer("width")),
                                    static_cast<uint32_t>(args.integer("height"))));
  return rec::to_json_of(img);
}

}  // namespace qm
