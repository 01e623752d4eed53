#pragma once
// One desktop window as the host keeps it, and how scripts and events reach its page.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "lib/app_error.h"

namespace qm {

class DesktopWindows;

//! A window with its web view. Made and destroyed on the GTK thread; the record itself lives
//! on after the window (a pending drag timer may still hold it).
struct DesktopWindow {
  DesktopWindows* windows;
  std::string label;  //!< "main" or "viewer"
  GtkWidget* window;
  WebKitWebView* view;
  std::vector<std::string> drag_paths;  //!< the files of the drag over the window
  bool dropped = false;                 //!< the drag ended in a drop
  std::vector<std::function<void()>> on_gone;  //!< run once the window is destroyed
  bool page_closing = false;  //!< the page asked to close: the window manager's close goes through
  //! When the window manager's close was last handed to the page, and whether the page's
  //! script answered; a page that stays silent past the limit is closed at the next request.
  std::chrono::steady_clock::time_point close_asked_at{};
  bool close_pending = false;
};

//! Runs a script in a page without waiting for it. GTK thread.
void run_page_script(WebKitWebView* view, const std::string& js);
//! The script that hands an event with its payload to the page's listeners.
std::string page_event_script(std::string_view event, const json& payload);
//! Hands an event to the listeners of one window's page. GTK thread.
void emit_to(const DesktopWindow& win, std::string_view event, const json& payload);
//! Gives a window the focus when it is shown and not minimised. GTK thread.
void present_if_shown(GtkWidget* window);

}  // namespace qm
