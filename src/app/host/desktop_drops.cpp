/*
 * Follows GTK's drag signals on a web view and passes them to the page as events. The paths come
 * with the data signal and are kept in the window record, where the motion, leave and drop
 * handlers find them; while that list is empty, those handlers send nothing.
 */
#include "app/host/desktop_drops.h"

#include <string>
#include <utility>
#include <vector>

namespace qm {

namespace {

std::string uri_to_path(const char* uri) {
  gchar* p = g_filename_from_uri(uri, nullptr, nullptr);
  std::string out = p ? p : "";
  g_free(p);
  return out;
}

void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint, gpointer p) {
  auto* win = static_cast<DesktopWindow*>(p);
  gchar** uris = gtk_selection_data_get_uris(data);
  std::vector<std::string> paths;
  for (gchar** u = uris; u && *u; ++u) {
    std::string path = uri_to_path(*u);
    if (!path.empty()) paths.push_back(std::move(path));
  }
  g_strfreev(uris);
  // Decided before the list is replaced: data arriving again during the same drag refreshes the
  // paths without a second "drag-enter".
  const bool entered = win->drag_paths.empty() && !paths.empty();
  if (!paths.empty()) win->drag_paths = std::move(paths);
  if (entered) emit_to(*win, "drag-enter", {{"paths", win->drag_paths}, {"position", {{"x", 0}, {"y", 0}}}});
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer p) {
  auto* win = static_cast<DesktopWindow*>(p);
  // Clears the mark a previous drop left, or the leave of this drag would go unreported.
  win->dropped = false;
  if (!win->drag_paths.empty()) emit_to(*win, "drag-over", {{"position", {{"x", x}, {"y", y}}}});
  return FALSE;
}

void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer p) {
  // GTK sends a leave right before a drop: tell the page only when no drop follows.
  auto* win = static_cast<DesktopWindow*>(p);
  // A drop within the 100 ms sets dropped and empties the list, so the timer then sends nothing.
  // The timer is not cancelled with the window, so the record must outlive it.
  g_timeout_add(100, [](gpointer q) -> gboolean {
    auto* w = static_cast<DesktopWindow*>(q);
    if (!w->dropped && !w->drag_paths.empty()) {
      emit_to(*w, "drag-leave", nullptr);
      w->drag_paths.clear();
    }
    return G_SOURCE_REMOVE;
  }, win);
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer p) {
  auto* win = static_cast<DesktopWindow*>(p);
  win->dropped = true;
  if (!win->drag_paths.empty()) {
    emit_to(*win, "drag-drop", {{"paths", win->drag_paths}, {"position", {{"x", x}, {"y", y}}}});
  }
  win->drag_paths.clear();
  return FALSE;  // WebKit still sees the drop for its own DOM events
}

}  // namespace

void connect_drops(GtkWidget* view, DesktopWindow* win) {
  g_signal_connect(view, "drag-data-received", G_CALLBACK(&on_drag_data), win);
  g_signal_connect(view, "drag-motion", G_CALLBACK(&on_drag_motion), win);
  g_signal_connect(view, "drag-leave", G_CALLBACK(&on_drag_leave), win);
  g_signal_connect(view, "drag-drop", G_CALLBACK(&on_drag_drop), win);
}

}  // namespace qm
