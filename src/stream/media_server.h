#pragma once
// The loopback media server: the page's road for bulk bytes.
#include <span>
#include <string>
#include <string_view>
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
//! True when a canonical folder is a registered root or lies below one.
bool write_root_admits(const std::string& canonical_dir);
//! Appends "[unix seconds] message" to the server's log in the private temporary folder;
//! failures are ignored.
void media_server_log(std::string_view message);
//! Appends one such line per message, together in one write so that no other line comes
//! between them.
void media_server_log(std::span<const std::string_view> messages);

}  // namespace qm
