#pragma once
// Files dragged onto a window reach its page as the events "drag-enter", "drag-over",
// "drag-leave" and "drag-drop", carrying absolute paths.
#include <gtk/gtk.h>

#include "app/host/desktop_window.h"

namespace qm {

//! Connects the drag signals of a window's web view to its page. GTK thread.
void connect_drops(GtkWidget* view, DesktopWindow* win);

}  // namespace qm
