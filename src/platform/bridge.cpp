/*
 * Cuts the linked script text into named pieces at its marker lines and builds a page script from
 * three of them: a head with its values filled in, the common piece and a tail. Both public
 * functions take this path and differ in the head and tail they pick and in the names they fill.
 * The pieces are views into the linked text, so they stay valid for the life of the program.
 * Asking for a name that was not found ends the process.
 */
#include "platform/bridge.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>

#include <nlohmann/json.hpp>

// bridge.js, linked in by the build (bridge_js.S).
extern "C" const char qm_bridge_js[];
extern "C" const unsigned long long qm_bridge_js_size;

namespace qm {

namespace {

constexpr std::string_view kBridgePieceMark = "//@ ";

// The pieces of bridge.js by name, split once.
const std::map<std::string_view, std::string_view>& bridge_pieces() {
  // The first call does the split, and the language makes callers on other threads wait for it;
  // later calls only read the finished map.
  static const auto pieces = [] {
    std::map<std::string_view, std::string_view> out;
    const std::string_view text(qm_bridge_js, static_cast<size_t>(qm_bridge_js_size));
    std::string_view name;
    size_t body = std::string_view::npos;
    for (size_t line = 0; line < text.size();) {
      size_t end = text.find('\n', line);
      end = end == std::string_view::npos ? text.size() : end + 1;
      if (text.compare(line, kBridgePieceMark.size(), kBridgePieceMark) == 0) {
        // Text before the first marker belongs to no piece, since body is still unset there. When
        // a name comes twice, the later body wins.
        if (body != std::string_view::npos) out[name] = text.substr(body, line - body);
        name = text.substr(line + kBridgePieceMark.size(), end - line - kBridgePieceMark.size());
        if (name.ends_with('\n')) name.remove_suffix(1);
        body = end;
      }
      line = end;
    }
    if (body != std::string_view::npos) out[name] = text.substr(body);
    return out;
  }();
  return pieces;
}

std::string_view bridge_piece(std::string_view name) {
  const auto& pieces = bridge_pieces();
  const auto it = pieces.find(name);
  if (it == pieces.end()) {
    // The build linked a bridge.js without it: nothing the page could use can be sent.
    std::fprintf(stderr, "fatal: the bridge script has no piece \"%.*s\"\n", static_cast<int>(name.size()), name.data());
    std::abort();
  }
  return it->second;
}

// The head piece with each "@NAME@" of values replaced by its value as a JSON string.
std::string fill_bridge_head(std::string_view head,
                             std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string out;
  size_t at = 0;
  while (at < head.size()) {
    const size_t open = head.find('@', at);
    const size_t close = open == std::string_view::npos ? open : head.find('@', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view name = head.substr(open + 1, close - open - 1);
    bool filled = false;
    for (const auto& [key, value] : values) {
      if (key != name) continue;
      out.append(head.substr(at, open - at));
      // dump supplies the quotes and escapes, so the placeholder must stand bare in the head. It
      // throws on a value that is not valid UTF-8.
      out += nlohmann::json(std::string(value)).dump();
      filled = true;
    }
    // The second "@" may open the next placeholder, so it is neither copied nor skipped here. In
    // "a@b@KEY@" the name "b" is unknown: "a@b" is copied and the search goes on at "@KEY@".
    if (!filled) out.append(head.substr(at, close - at));
    at = filled ? close + 1 : close;
  }
  out.append(head.substr(at));
  return out;
}

std::string join_bridge(std::string head, std::string_view tail) {
  head += bridge_piece("common");
  head += tail;
  return head;
}

}  // namespace

std::string desktop_bridge_script(const std::string& key, const std::string& label) {
  return join_bridge(fill_bridge_head(bridge_piece("desktop-head"), {{"KEY", key}, {"LABEL", label}}),
                     bridge_piece("desktop-tail"));
}

std::string headless_bridge_script(const std::string& base) {
  return join_bridge(fill_bridge_head(bridge_piece("headless-head"), {{"BASE", base}}), bridge_piece("headless-tail"));
}

}  // namespace qm
