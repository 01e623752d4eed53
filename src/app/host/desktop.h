#pragma once
// Desktop mode: GTK windows with a web view each; the page comes from the embedded files.

namespace qm {

//! Runs the desktop program until its last window closes; returns the exit status.
int run_desktop(int argc, char** argv);

}  // namespace qm
