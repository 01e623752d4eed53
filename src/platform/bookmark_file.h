#pragma once
// The file form shared by the host's folder-bookmark stores: a JSON object whose key
// "bookmarks" maps each path, exactly as granted, to its bookmark data (one number per byte).
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <vector>

namespace qm {

struct StoreFile {
  std::map<std::string, std::vector<uint8_t>> bookmarks;  //!< path as granted -> bookmark data
};

//! The store a file holds. The object form (other keys ignored) and an array whose only element
//! is the map are read; no file, an unreadable or malformed one, a missing or repeated
//! "bookmarks" key or a value of the wrong type is an empty store.
StoreFile read_bookmark_file(const std::string& path);
//! The store as its file holds it: two-blank indented JSON.
std::string bookmark_file_text(const StoreFile& store);
//! Creates the file's folder and writes the store whole (temporary file and rename). The error
//! is the failing step's text.
[[nodiscard]] std::expected<void, std::string> write_bookmark_file(const std::string& path, const StoreFile& store);

}  // namespace qm
