#pragma once
#include "ipc/app_state.h"

namespace qm {

//! Brings up what the page relies on from its first moments: the media server, the upload
//! write roots and (when watch is set) the boot watchdog.
void setup_app(App& app, bool watch);

}  // namespace qm
