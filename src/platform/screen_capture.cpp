/*
 * Lists the monitors of an X display and copies one monitor's rectangle of the root window into
 * RGBA pixels. connect_screen opens the connection and hands it to an XScreen, which closes it
 * when destroyed. Rectangles from monitors go back into capture, which asks for the root window's
 * size anew and clips to it, since the layout may have changed in between. Channel converts pixel
 * values whose layout is not the common 32-bit one.
 */
#include "platform/screen_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace qm {

namespace {

// One colour channel of a pixel value, scaled to 8 bits.
struct Channel {
  unsigned long mask = 0;
  int shift = 0;
  int bits = 0;

  // A red mask of 0xF800 gives shift 11 and 5 bits. Counting the set bits gives the channel's
  // width only because they are contiguous. A zero mask leaves bits at 0, and of then answers 0.
  explicit Channel(unsigned long m)
      : mask(m), shift(m ? std::countr_zero(m) : 0), bits(m ? std::popcount(m) : 0) {}
  uint8_t of(unsigned long pixel) const {
    if (bits == 0) return 0;
    const unsigned long v = (pixel & mask) >> shift;
    if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
    // Narrow channels are stretched to the full range and rounded to the nearest value: with 5
    // bits, 16 gives (16 * 255 + 15) / 31 = 132 and 31 gives 255.
    return static_cast<uint8_t>((v * 255 + ((1UL << bits) - 1) / 2) / ((1UL << bits) - 1));
  }
};

// Nothing here may raise an X error: the process's X error handler belongs to the window
// toolkit in the desktop window, and Xlib's default one ends the process. Requests stay within
// the root window and RandR is asked only for what its version offers.
class XScreen final : public ScreenSource {
 public:
  explicit XScreen(Display* d) : m_display(d), m_root(DefaultRootWindow(d)) {}
  ~XScreen() override { XCloseDisplay(m_display); }
  XScreen(const XScreen&) = delete;
  XScreen& operator=(const XScreen&) = delete;

  std::expected<std::vector<ScreenMonitor>, std::string> monitors() override {
    const int screen = DefaultScreen(m_display);
    const ScreenMonitor whole{0, 0, static_cast<uint32_t>(DisplayWidth(m_display, screen)),
                              static_cast<uint32_t>(DisplayHeight(m_display, screen)), true};
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    // XRRGetMonitors needs RandR 1.5; with 1.4, or without the extension, the whole screen stands
    // in as one primary monitor.
    if (!XRRQueryExtension(m_display, &event_base, &error_base) || !XRRQueryVersion(m_display, &major, &minor) ||
        major < 1 || (major == 1 && minor < 5)) {
      return std::vector<ScreenMonitor>{whole};
    }
    int n = 0;
    XRRMonitorInfo* info = XRRGetMonitors(m_display, m_root, True, &n);
    std::vector<ScreenMonitor> out;
    for (int i = 0; info && i < n; ++i) {
      if (info[i].width <= 0 || info[i].height <= 0) continue;
      out.push_back({info[i].x, info[i].y, static_cast<uint32_t>(info[i].width),
                     static_cast<uint32_t>(info[i].height), info[i].primary != 0});
    }
    if (info) XRRFreeMonitors(info);
    if (out.empty()) return std::vector<ScreenMonitor>{whole};
    std::stable_partition(out.begin(), out.end(), [](const ScreenMonitor& m) { return m.primary; });
    return out;
  }

  std::expected<RgbaPicture, std::string> capture(const ScreenMonitor& m) override {
    XWindowAttributes root{};
    if (!XGetWindowAttributes(m_display, m_root, &root)) return std::unexpected(std::string("无法读取根窗口"));
    // The part of the monitor that lies on the screen.
    const int64_t x0 = std::max<int64_t>(m.left, 0), y0 = std::max<int64_t>(m.top, 0);
    // Summed in 64 bits because left is signed and width unsigned. With left -100 and width 800
    // the part read runs from 0 to 700.
    const int64_t x1 = std::min<int64_t>(int64_t{m.left} + m.width, root.width);
    const int64_t y1 = std::min<int64_t>(int64_t{m.top} + m.height, root.height);
    if (x1 <= x0 || y1 <= y0) return std::unexpected(std::string("显示器不在屏幕范围内"));
    // The picture keeps the monitor's full size, so whatever lies off the screen stays black.
    // Alpha is set once here, as the loops below write only the three colour bytes.
    RgbaPicture pic{m.width, m.height, std::vector<uint8_t>(size_t{m.width} * m.height * 4, 0)};
    for (size_t i = 3; i < pic.pixels.size(); i += 4) pic.pixels[i] = 255;
    XImage* img = XGetImage(m_display, m_root, static_cast<int>(x0), static_cast<int>(y0),
                            static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
    if (!img) return std::unexpected(std::string("XGetImage 失败"));
    const Channel r(img->red_mask), g(img->green_mask), b(img->blue_mask);
    const bool plain32 = img->bits_per_pixel == 32 && img->byte_order == LSBFirst && r.shift == 16 && r.bits == 8 &&
                         g.shift == 8 && g.bits == 8 && b.shift == 0 && b.bits == 8;
    for (int y = 0; y < img->height; ++y) {
      // Skips the clipped edge: with left -100 each row starts 100 pixels, or 400 bytes, in.
      uint8_t* out = pic.pixels.data() + ((size_t(y0 - m.top) + y) * m.width + size_t(x0 - m.left)) * 4;
      if (plain32) {
        const auto* in = reinterpret_cast<const uint8_t*>(img->data + size_t(y) * img->bytes_per_line);
        for (int x = 0; x < img->width; ++x, in += 4, out += 4) {
          // Little-endian pixels with red at bit 16 lie in memory as blue, green, red and a filler
          // byte.
          out[0] = in[2];
          out[1] = in[1];
          out[2] = in[0];
        }
      } else {
        for (int x = 0; x < img->width; ++x, out += 4) {
          const unsigned long p = XGetPixel(img, x, y);
          out[0] = r.of(p);
          out[1] = g.of(p);
          out[2] = b.of(p);
        }
      }
    }
    XDestroyImage(img);
    return pic;
  }

 private:
  Display* m_display;
  Window m_root;
};

}  // namespace

std::expected<std::unique_ptr<ScreenSource>, std::string> connect_screen() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return std::unexpected(std::string("未设置 DISPLAY，没有可用的 X 显示器"));
  Display* d = XOpenDisplay(name);
  if (!d) return std::unexpected("无法连接 X 显示器 \"" + std::string(name) + "\"");
  return std::make_unique<XScreen>(d);
}

}  // namespace qm
