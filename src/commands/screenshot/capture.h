#pragma once
// Screen and region captures answered to the page as Base64 PNG text.
#include <expected>

#include "db/record.h"
#include "ipc/command.h"
#include "platform/screen_capture.h"

namespace qm {

struct CaptureImage {
  std::string data_base64;  //!< the PNG file's bytes
  uint32_t width = 0;
  uint32_t height = 0;
};

namespace rec {

template <>
struct Record<CaptureImage> {
  static constexpr std::string_view name = "CapturedImage";
  static constexpr auto fields = std::tuple{field(&CaptureImage::data_base64, "data_base64"),
                                            field(&CaptureImage::width, "width"),
                                            field(&CaptureImage::height, "height")};
};

}  // namespace rec

//! The Base64 text of the picture's PNG (8-bit RGBA, colour type 6); SCREENSHOT.ENCODE_FAILED
//! with the encoder's text when it cannot be made, as for an empty picture.
[[nodiscard]] std::expected<std::string, AppError> encode_capture_png(const RgbaPicture& pic);

//! The first monitor's whole picture.
[[nodiscard]] std::expected<CaptureImage, AppError> capture_first_monitor(ScreenSource& screen);
//! The rectangle of (x, y, width, height) on the monitor under the point (the first monitor
//! when the point lies on none), cut at that monitor's edges.
[[nodiscard]] std::expected<CaptureImage, AppError> capture_monitor_region(ScreenSource& screen, int32_t x, int32_t y,
                                                                           uint32_t width, uint32_t height);

//! capture_screen {}: the first monitor as a CaptureImage.
[[nodiscard]] CmdResult cmd_capture_screen(CallCtx& ctx, const Args& args);
//! capture_region {x, y, width, height}: the rectangle as a CaptureImage.
[[nodiscard]] CmdResult cmd_capture_region(CallCtx& ctx, const Args& args);

}  // namespace qm
