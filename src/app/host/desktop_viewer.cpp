#include "app/host/desktop_viewer.h"

#include <chrono>
#include <future>
#include <memory>

#include "app/host/desktop_gtk.h"

namespace qm {

namespace {

//! The event by which a viewer window's page is asked to close itself (after saving).
constexpr const char* kViewerCloseRequest = "viewer:close-request";
//! How long a viewer's page may take to close itself, and the window system to answer.
constexpr auto kViewerCloseLimit = std::chrono::seconds(5);

void on_close_request_heard(GObject* source, GAsyncResult* result, gpointer p) {
  auto* win = static_cast<DesktopWindow*>(p);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  const bool heard = value && jsc_value_is_number(value) && jsc_value_to_int32(value) > 0;
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  if (win->windows->find(win->label) != win) return;  // already gone
  win->close_pending = false;
  if (!heard) gtk_widget_destroy(win->window);
}

// The window manager asks to close the viewer: its page decides (it saves its marks, or asks
// the user when that fails) and closes the window itself. A page that has no one listening
// (not loaded yet, or gone) is closed at once, and so is one whose script has not answered
// an earlier request within the limit.
gboolean on_viewer_delete(GtkWidget*, GdkEvent*, gpointer p) {
  auto* win = static_cast<DesktopWindow*>(p);
  if (win->page_closing) return FALSE;
  const auto now = std::chrono::steady_clock::now();
  if (win->close_pending && now - win->close_asked_at > kViewerCloseLimit) return FALSE;
  if (win->close_pending) return TRUE;
  win->close_pending = true;
  win->close_asked_at = now;
  const std::string js = std::string("window.__QUILLMARK_HOST__?window.__QUILLMARK_HOST__.event(") +
                         json(kViewerCloseRequest).dump() + ",{\"reason\":\"window-manager\"}):0";
  webkit_web_view_evaluate_javascript(win->view, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
                                      &on_close_request_heard, win);
  return TRUE;
}

}  // namespace

std::expected<void, std::string> close_viewer_window(DesktopWindows& windows) {
  auto gone = std::make_shared<std::promise<void>>();
  auto gone_future = gone->get_future();
  auto asked = on_gtk_wait<bool>([&windows, gone] {
    DesktopWindow* viewer = windows.find("viewer");
    if (!viewer) return false;
    // The program stays while the viewer is replaced, even when it is its only window.
    windows.begin_replacing();
    viewer->on_gone.push_back([gone] { gone->set_value(); });
    emit_to(*viewer, kViewerCloseRequest, nullptr);
    return true;
  }, kViewerCloseLimit);
  if (!asked) return std::unexpected(std::string("the window system did not answer"));
  if (!*asked || gone_future.wait_for(kViewerCloseLimit) == std::future_status::ready) return {};
  // The page did not close in time: the window goes without it.
  auto destroyed = on_gtk_wait<bool>([&windows] {
    if (DesktopWindow* viewer = windows.find("viewer")) gtk_widget_destroy(viewer->window);
    return windows.find("viewer") == nullptr;
  }, kViewerCloseLimit);
  if (destroyed && *destroyed) return {};
  on_gtk([&windows] { windows.end_replacing(); });
  return std::unexpected(std::string("the open viewer window did not close"));
}

std::expected<void, std::string> create_viewer_window(DesktopWindows& windows, const std::string& title) {
  auto built = on_gtk_wait<bool>([&windows, title] {
    // A viewer that appeared meanwhile gives way: there is one window of the label.
    if (DesktopWindow* old = windows.find("viewer")) gtk_widget_destroy(old->window);
    DesktopWindow* viewer = windows.create({.label = "viewer", .page = "index.html?view=viewer", .title = title,
                                            .width = 800, .height = 600, .decorated = true});
    // The viewer's page may hold unsaved marks: the window manager's close goes to it first.
    g_signal_connect(viewer->window, "delete-event", G_CALLBACK(&on_viewer_delete), viewer);
    windows.end_replacing();
    return true;
  }, kViewerCloseLimit);
  if (!built) return std::unexpected(std::string("the window system did not answer"));
  return {};
}

}  // namespace qm
