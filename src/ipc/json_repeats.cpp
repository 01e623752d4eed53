/*
 * Parses JSON while a callback watches each event for repeated keys and excessive nesting, which
 * the finished value could no longer show. The callback keeps a stack of open levels and records
 * the first finding of each sort. The two channel readers use it in Note mode and turn the path of
 * a too-deep value into the name of the argument at fault.
 */
#include "ipc/json_repeats.h"

#include <algorithm>
#include <unordered_set>

namespace qm {

namespace {

// One open object or array. The reader does not report the end of a value it left out, so
// levels are kept by depth: a value opened at depth d replaces whatever was at d and below.
struct OpenLevel {
  bool object = false;
  std::string key;  // the member being read
  std::unordered_set<std::string> keys;
};

}  // namespace

std::expected<JsonReading, std::string> read_json_noting_repeats(std::string_view text, int max_depth, DepthRule rule) {
  JsonReading out;
  std::vector<OpenLevel> levels;
  std::string top_key;
  size_t top_elements = 0;
  bool too_deep = false;
  const auto note = [&](int depth, json::parse_event_t event, json& parsed) {
    using enum json::parse_event_t;
    // Returning false drops the value but does not stop the parser, so a syntax error later in the
    // text is reported instead of the depth reason.
    if (too_deep && rule == DepthRule::Fail) return false;
    if (max_depth > 0 && depth > max_depth) {
      if (!too_deep) {
        std::vector<std::string> path;
        for (size_t i = 0; i < std::min(levels.size(), static_cast<size_t>(depth)); ++i) {
          path.push_back(levels[i].object ? levels[i].key : std::string());
        }
        out.too_deep = std::move(path);
      }
      too_deep = true;
      return false;
    }
    // Counts the outermost value's direct children. In [{"a":1},{"b":1,"b":2}] the count is 2 when
    // b repeats, so top_index is 1.
    if (depth == 1 && (event == object_start || event == array_start || event == value)) ++top_elements;
    switch (event) {
      case object_start:
      case array_start:
        // The outermost value has depth 0, so a container at depth d sits at levels[d], and a key
        // at depth d belongs to levels[d - 1].
        levels.resize(static_cast<size_t>(depth));
        levels.push_back({event == object_start, {}, {}});
        break;
      case key: {
        const auto& k = parsed.get_ref<const std::string&>();
        if (depth == 1) top_key = k;
        if (depth < 1 || static_cast<size_t>(depth) > levels.size()) break;
        OpenLevel& owner = levels[static_cast<size_t>(depth) - 1];
        owner.key = k;
        if (!owner.keys.insert(k).second && !out.repeated) {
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
  if (too_deep && rule == DepthRule::Fail) return std::unexpected(std::string(kTooDeepReason));
  return out;
}

std::expected<ChannelCall, std::string> read_headless_call(std::string_view body) {
  auto reading = read_json_noting_repeats(body, kMaxJsonDepth, DepthRule::Note);
  if (!reading) return std::unexpected(std::move(reading.error()));
  ChannelCall call{std::move(reading->value), std::move(reading->repeated), std::nullopt};
  // The message is the arguments object here, so the outermost key on the path is the argument's
  // name.
  if (const auto& path = reading->too_deep) call.deep_arg = path->empty() ? std::string() : path->front();
  return call;
}

std::optional<ChannelCall> read_desktop_call(std::string_view text) {
  // The arguments are one level below the message.
  auto reading = read_json_noting_repeats(text, kMaxJsonDepth + 1, DepthRule::Note);
  if (!reading || !reading->value.is_object()) return std::nullopt;
  ChannelCall call{std::move(reading->value), std::nullopt, std::nullopt};
  if (const auto& path = reading->too_deep) {
    // Depth is forgiven only inside args. A path of args, rows gives "rows"; if args is itself an
    // array, the name is empty.
    if (path->empty() || path->front() != "args") return std::nullopt;
    call.deep_arg = path->size() > 1 ? (*path)[1] : std::string();
  }
  return call;
}

}  // namespace qm
