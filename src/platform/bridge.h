#pragma once
// The page-side half of the command channel: a script installed before any page script runs
// that defines window.__QUILLMARK__ {invoke, listen, windowLabel}. The script itself is
// bridge.js beside this file, linked into the program as it stands.
#include <string>

namespace qm {

//! Desktop: calls go to the "ipc" script message handler with the invocation key; answers and
//! events come back through window.__QUILLMARK_HOST__.
std::string desktop_bridge_script(const std::string& key, const std::string& label);
//! Headless: calls are POSTs to {base}/ipc/{cmd}; events arrive as server-sent events from
//! {base}/events. base is "/{key}". The window label comes from the page address
//! (view=viewer gives "viewer").
std::string headless_bridge_script(const std::string& base);

}  // namespace qm
