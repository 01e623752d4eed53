#include "ipc/json_repeats.h"

#include <unordered_set>
#include <vector>

namespace qm {

std::expected<JsonReading, std::string> read_json_noting_repeats(std::string_view text, int max_depth) {
  JsonReading out;
  std::vector<std::unordered_set<std::string>> open_objects;
  std::string top_key;
  size_t top_elements = 0;
  bool too_deep = false;
  const auto note = [&](int depth, json::parse_event_t event, json& parsed) {
    if (max_depth > 0 && depth > max_depth) too_deep = true;
    if (too_deep) return false;
    using enum json::parse_event_t;
    if (depth == 1 && (event == object_start || event == array_start || event == value)) ++top_elements;
    switch (event) {
      case object_start: open_objects.emplace_back(); break;
      case object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case key: {
        const auto& k = parsed.get_ref<const std::string&>();
        if (depth == 1) top_key = k;
        if (!open_objects.empty() && !open_objects.back().insert(k).second && !out.repeated) {
          out.repeated = RepeatedKey{k, top_key, top_elements == 0 ? 0 : top_elements - 1};
        }
        break;
      }
      default: break;
    }
    return true;
  };
  try {
    out.value = json::parse(text, note, true);
  } catch (const json::exception& e) {
    // Drop the library's "[json.exception.parse_error.101] " prefix.
    std::string_view what = e.what();
    if (const auto close = what.find("] "); what.starts_with("[") && close != std::string_view::npos) {
      what.remove_prefix(close + 2);
    }
    return std::unexpected(std::string(what));
  }
  if (too_deep) return std::unexpected(std::string("recursion limit exceeded"));
  return out;
}

}  // namespace qm
