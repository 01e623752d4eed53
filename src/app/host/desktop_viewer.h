#pragma once
// The viewer window: its page decides a close (it may hold unsaved marks), and a new viewer
// replaces the open one.
#include <expected>
#include <string>

#include "app/host/desktop_windows.h"

namespace qm {

//! Asks an open viewer's page to close (it saves first) and waits until the window is gone;
//! one that outlasts the limit is closed directly. The reason on failure. Not the GTK thread.
std::expected<void, std::string> close_viewer_window(DesktopWindows& windows);

//! Builds the viewer window with the title, in place of one that appeared meanwhile. The
//! reason on failure. Not the GTK thread.
std::expected<void, std::string> create_viewer_window(DesktopWindows& windows, const std::string& title);

}  // namespace qm
