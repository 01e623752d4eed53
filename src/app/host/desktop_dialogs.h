#pragma once
// The dialogs of desktop mode: message boxes and the system's file choosers.
#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include "ipc/invoke.h"

namespace qm {

//! Runs a "dialog" command (message, confirm, ask, open, save) modally over parent (null: no
//! parent) and answers it through r. GTK thread.
void run_dialog(GtkWindow* parent, std::string_view cmd, const json& args, Responder r);

//! Shows an information box with one confirming button; returns at once. GTK thread.
void show_message_box(const std::string& title, const std::string& text);

}  // namespace qm
