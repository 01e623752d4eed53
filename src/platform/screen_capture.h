#pragma once
// Pictures of the screen, one monitor at a time, through a connection of its own to the X
// display named by DISPLAY (the same in the desktop window and headless).
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace qm {

struct ScreenMonitor {
  int32_t left = 0;  //!< position on the whole screen, in pixels
  int32_t top = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool primary = false;
};

//! 8-bit RGBA pixels, rows top to bottom, width × 4 bytes apart.
struct RgbaPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

class ScreenSource {
 public:
  virtual ~ScreenSource() = default;
  //! The monitors, the primary first and then in the display's order; a display without
  //! monitor information is one monitor of its whole screen. The error is the system's text.
  [[nodiscard]] virtual std::expected<std::vector<ScreenMonitor>, std::string> monitors() = 0;
  //! The whole picture of one monitor, opaque (the display's pixels carry no alpha).
  [[nodiscard]] virtual std::expected<RgbaPicture, std::string> capture(const ScreenMonitor& monitor) = 0;
};

//! Connects to the display named by DISPLAY; the error names that display, or says it is unset.
[[nodiscard]] std::expected<std::unique_ptr<ScreenSource>, std::string> connect_screen();

}  // namespace qm
