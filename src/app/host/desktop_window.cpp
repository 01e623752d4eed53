/*
 * Builds and runs the scripts that carry events into a page, and raises windows without disturbing
 * hidden or minimised ones.
 */
#include "app/host/desktop_window.h"

namespace qm {

void run_page_script(WebKitWebView* view, const std::string& js) {
  webkit_web_view_evaluate_javascript(view, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

std::string page_event_script(std::string_view event, const json& payload) {
  // The && makes this a no-op in a page without the host object. Invalid UTF-8 in the payload,
  // possible in file names, is replaced, where dump would otherwise throw.
  return "window.__QUILLMARK_HOST__&&window.__QUILLMARK_HOST__.event(" + json(std::string(event)).dump() + "," +
         payload.dump(-1, ' ', false, json::error_handler_t::replace) + ")";
}

void emit_to(const DesktopWindow& win, std::string_view event, const json& payload) {
  run_page_script(win.view, page_event_script(event, payload));
}

void present_if_shown(GtkWidget* window) {
  GdkWindow* gw = gtk_widget_get_window(window);
  if (!gtk_widget_get_visible(window) || !gw || (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED)) return;
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace qm
