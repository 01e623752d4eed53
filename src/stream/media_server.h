#pragma once
// The loopback media server: the page's road for bulk bytes.
#include <string>
#include <vector>

namespace qm {

//! Starts the server once per process (later calls find it running) and returns its base
//! URL, "http://127.0.0.1:{port}/{token}". The process ends if it cannot listen.
const std::string& start_media_server();
//! Adds a folder below which uploads are accepted; it is canonicalised first and dropped
//! quietly when that fails; a folder already present is not added again.
void register_write_root(const std::string& dir);
//! A copy of the registered write roots.
std::vector<std::string> write_roots();

}  // namespace qm
