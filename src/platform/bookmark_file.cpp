/*
 * Reads and writes a map from paths to byte arrays, kept as JSON under a "bookmarks" key. Reading
 * parses the text, picks out the map and hands it to read_map; a file that can't be read or has
 * the wrong shape gives an empty store, not an error. Writing creates the parent folder first.
 */
#include "platform/bookmark_file.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "platform/fs.h"
#include "platform/paths.h"

namespace qm {

namespace {

using json = nlohmann::json;

// All or nothing: one bad entry discards the whole map, so a partial store is never returned.
std::optional<StoreFile> read_map(const json& map) {
  if (!map.is_object()) return std::nullopt;
  StoreFile store;
  for (const auto& [path, bytes] : map.items()) {
    if (!bytes.is_array()) return std::nullopt;
    std::vector<uint8_t> data;
    data.reserve(bytes.size());
    for (const json& b : bytes) {
      // An unsigned number too large for int64_t turns negative in the conversion and is refused
      // too. So is 3.0, which isn't an integer type.
      if (!b.is_number_integer() || b.get<int64_t>() < 0 || b.get<int64_t>() > 255) return std::nullopt;
      data.push_back(static_cast<uint8_t>(b.get<int64_t>()));
    }
    store.bookmarks[path] = std::move(data);
  }
  return store;
}

}  // namespace

StoreFile read_bookmark_file(const std::string& path) {
  const auto text = read_file(path);
  if (!text) return {};
  // A second "bookmarks" key makes the file malformed; the parser alone would keep the last.
  int top_keys = 0;
  const auto count_keys = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::key && depth == 1 && parsed == "bookmarks") ++top_keys;
    return true;
  };
  // With exceptions off, bad syntax gives a discarded value, tested next.
  const json doc = json::parse(*text, count_keys, false);
  if (doc.is_discarded() || top_keys > 1) return {};
  if (doc.is_object()) {
    const auto it = doc.find("bookmarks");
    if (it == doc.end()) return {};
    return read_map(*it).value_or(StoreFile{});
  }
  // A one-element array is also accepted, its element being the map itself without the "bookmarks"
  // key.
  if (doc.is_array() && doc.size() == 1) return read_map(doc[0]).value_or(StoreFile{});
  return {};
}

std::string bookmark_file_text(const StoreFile& store) {
  json map = json::object();
  for (const auto& [path, bytes] : store.bookmarks) map[path] = bytes;
  return json{{"bookmarks", std::move(map)}}.dump(2);
}

std::expected<void, std::string> write_bookmark_file(const std::string& path, const StoreFile& store) {
  if (auto parent = parent_path(path); parent && !parent->empty()) {
    if (auto r = create_dir_all(*parent); !r) return std::unexpected(os_error_text(r.error()));
  }
  if (auto r = write_file_atomic(path, bookmark_file_text(store)); !r) return std::unexpected(os_error_text(r.error()));
  return {};
}

}  // namespace qm
