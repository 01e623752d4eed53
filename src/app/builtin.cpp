/*
 * Decides whether a window may call a built-in command and then answers it or passes it on.
 * handle_builtin() strips the "plugin:" prefix, splits the rest at the bar into group and command,
 * and checks a fixed table of window bits before it looks at any argument. App and path commands
 * are computed here and bookmarks go to their own singleton, while window, web-view and dialog
 * commands take the responder with them to WindowOps. A granted command whose group has no branch
 * is rejected as unavailable, so a grant alone does not make a command work.
 */
#include "app/builtin.h"

#include <unistd.h>

#include <climits>
#include <unordered_map>

#include "ipc/command.h"
#include "lib/app_info.h"
#include "ipc/app_state.h"
#include "platform/dirs.h"
#include "platform/scoped_bookmarks.h"

namespace qm {

namespace {

// One bit per window, so a mask can name several: kBoth is 1 | 2. Another window would need the
// next free bit, 4, and a label in builtin_granted().
enum : unsigned { kMain = 1, kViewer = 2, kBoth = 3 };

// Built once on first use and only read afterwards. The keys are views of string literals, which
// live as long as the program, and they are written without the "plugin:" prefix.
const std::unordered_map<std::string_view, unsigned>& grant_table() {
  static const auto table = [] {
    std::unordered_map<std::string_view, unsigned> t;
    const auto grant = [&](std::initializer_list<std::string_view> names, unsigned mask) {
      // emplace leaves an existing entry alone, so a name listed twice keeps its first mask and
      // the two are not combined. A command for both windows needs a single entry with kBoth.
      for (auto n : names) t.emplace(n, mask);
    };
    grant({"app|bundle_type", "app|identifier", "app|name", "app|register_listener",
           "app|remove_listener", "app|supports_multiple_windows", "app|version", "app|host_version"},
          kBoth);
    grant({"event|emit", "event|emit_to", "event|listen", "event|unlisten"}, kBoth);
    grant({"image|from_bytes", "image|from_path", "image|new", "image|rgba", "image|size"}, kBoth);
    grant({"menu|append", "menu|create_default", "menu|get", "menu|insert", "menu|is_checked",
           "menu|is_enabled", "menu|items", "menu|new", "menu|popup", "menu|prepend", "menu|remove",
           "menu|remove_at", "menu|set_accelerator", "menu|set_as_app_menu",
           "menu|set_as_help_menu_for_nsapp", "menu|set_as_window_menu",
           "menu|set_as_windows_menu_for_nsapp", "menu|set_checked", "menu|set_enabled",
           "menu|set_icon", "menu|set_text", "menu|text"},
          kBoth);
    grant({"path|basename", "path|dirname", "path|extname", "path|is_absolute", "path|join",
           "path|normalize", "path|resolve", "path|resolve_directory"},
          kBoth);
    grant({"resources|close"}, kBoth);
    grant({"tray|get_by_id", "tray|new", "tray|remove_by_id", "tray|set_icon", "tray|set_icon_as_template",
           "tray|set_icon_with_as_template", "tray|set_menu", "tray|set_show_menu_on_left_click",
           "tray|set_temp_dir_path", "tray|set_title", "tray|set_tooltip", "tray|set_visible"},
          kBoth);
    grant({"webview|get_all_webviews", "webview|internal_toggle_devtools", "webview|webview_position",
           "webview|webview_size"},
          kBoth);
    grant({"webview|set_webview_zoom"}, kMain);
    grant({"window|activity_name", "window|available_monitors", "window|close", "window|current_monitor",
           "window|cursor_position", "window|get_all_windows", "window|inner_position", "window|inner_size",
           "window|internal_toggle_maximize", "window|is_always_on_top", "window|is_closable",
           "window|is_decorated", "window|is_enabled", "window|is_focused", "window|is_fullscreen",
           "window|is_maximizable", "window|is_maximized", "window|is_minimizable", "window|is_minimized",
           "window|is_resizable", "window|is_visible", "window|monitor_from_point", "window|outer_position",
           "window|outer_size", "window|primary_monitor", "window|scale_factor", "window|scene_identifier",
           "window|theme", "window|title"},
          kBoth);
    grant({"window|minimize", "window|start_dragging", "window|toggle_maximize"}, kMain);
    // Granted to the viewer alone: the main window is refused this one.
    grant({"window|set_focus"}, kViewer);
    grant({"dialog|message", "dialog|open", "dialog|save"}, kMain);
    grant({"scoped-bookmarks|forget", "scoped-bookmarks|grant", "scoped-bookmarks|list",
           "scoped-bookmarks|restore", "scoped-bookmarks|restore_all"},
          kMain);
    return t;
  }();
  return table;
}

// 7 is the length of "plugin:". Other names pass unchanged, and the result is a view into the
// caller's text, not a copy.
std::string_view strip_prefix(std::string_view cmd) {
  return cmd.starts_with("plugin:") ? cmd.substr(7) : cmd;
}

// A missing key, a value that is not a string and arguments that are not an object all give "", so
// callers cannot tell an absent argument from an empty one.
std::string text_arg(const json& args, const char* key) {
  if (args.is_object()) {
    const auto it = args.find(key);
    if (it != args.end() && it->is_string()) return it->get<std::string>();
  }
  return {};
}

// "/a/b" gives "/a", "/a" gives "/" and "a" gives ".". A trailing slash counts as the last
// separator, so "/a/b/" gives "/a/b".
std::string dirname_of(const std::string& p) {
  const auto slash = p.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

// Trailing slashes are dropped first, so "/a/b/" gives "b". The loop leaves at least one
// character, and "/" alone ends up as "".
std::string basename_of(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const auto slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Lexical normalisation: "." dropped, ".." pops, repeated separators folded.
std::string normalize_lexical(const std::string& p) {
  // Works on the text alone: the disk is not consulted and symbolic links are not followed.
  // Whether the path is absolute decides what a ".." with nothing left to pop does.
  const bool abs = !p.empty() && p[0] == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= p.size()) {
    // With no further slash, find gives npos and min turns it into the end of the text. The last
    // part is then taken and i moves past the end, which stops the loop.
    const size_t j = std::min(p.find('/', i), p.size());
    std::string part = p.substr(i, j - i);
    if (part == "..") {
      // A ".." that was kept cannot be popped by the next one, so "../.." stays whole. "a/../../b"
      // becomes "../b", while "/../b" becomes "/b" because nothing lies above the root.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!abs) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = abs ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) out += (k ? "/" : "") + parts[k];
  // A relative path that cancels out, such as "a/..", becomes "." and not an empty string.
  return out.empty() ? "." : out;
}

// Maps a directory name to an absolute folder. An unknown name or a failed lookup gives "", which
// path_command() reports as an unknown path.
std::string resolve_directory(const std::string& name) {
  const std::string home = home_dir();
  // A variable counts only if it holds an absolute path; unset, empty or relative values fall back
  // to the default under the home folder.
  const auto env = [](const char* v, const std::string& fb) {
    const char* s = std::getenv(v);
    return (s && *s == '/') ? std::string(s) : fb;
  };
  if (name == "home") return home;
  if (name == "document") return documents_dir();
  if (name == "desktop") return xdg_user_dir("DESKTOP", "Desktop");
  if (name == "download") return xdg_user_dir("DOWNLOAD", "Downloads");
  if (name == "picture") return xdg_user_dir("PICTURES", "Pictures");
  if (name == "video") return xdg_user_dir("VIDEOS", "Videos");
  if (name == "audio") return xdg_user_dir("MUSIC", "Music");
  if (name == "cache") return env("XDG_CACHE_HOME", home + "/.cache");
  if (name == "config") return env("XDG_CONFIG_HOME", home + "/.config");
  if (name == "data" || name == "localData") return env("XDG_DATA_HOME", home + "/.local/share");
  if (name == "temp") return private_temp_dir().value_or("");
  if (name == "appData" || name == "appConfig") return app_data_dir();
  if (name == "appLocalData" || name == "appCache") return app_local_data_dir();
  if (name == "appLog") return app_data_dir() + "/logs";
  if (name == "executable" || name == "resource") {
    char buf[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length. Zero or
    // a negative result gives "".
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return dirname_of(std::string(buf, static_cast<size_t>(n)));
  }
  return {};
}

[[nodiscard]] CmdResult path_command(std::string_view cmd, const json& args) {
  if (cmd == "basename") {
    std::string b = basename_of(text_arg(args, "path"));
    const std::string ext = text_arg(args, "ext");
    // The extension is cut as plain text, so the dot has to be part of it: "clip.mp4" with ".mp4"
    // gives "clip", with "mp4" it gives "clip.".
    if (!ext.empty() && b.ends_with(ext)) b.resize(b.size() - ext.size());
    return json(b);
  }
  if (cmd == "dirname") return json(dirname_of(text_arg(args, "path")));
  if (cmd == "extname") {
    const std::string b = basename_of(text_arg(args, "path"));
    const auto dot = b.find_last_of('.');
    // A leading dot marks a hidden file and not an extension, so ".bashrc" fails like a name
    // without a dot. "a.tar.gz" gives "gz", and "a." succeeds with an empty text.
    if (dot == std::string::npos || dot == 0) return fail_text("path has no extension");
    return json(b.substr(dot + 1));
  }
  if (cmd == "is_absolute") return json(!text_arg(args, "path").empty() && text_arg(args, "path")[0] == '/');
  if (cmd == "normalize") return json(normalize_lexical(text_arg(args, "path")));
  // The two differ only in where they start: resolve from the working directory, join from
  // nothing. If getcwd fails, resolve starts from nothing too and its result can be relative.
  if (cmd == "join" || cmd == "resolve") {
    std::string out;
    if (cmd == "resolve") {
      char cwd[PATH_MAX];
      if (getcwd(cwd, sizeof cwd)) out = cwd;
    }
    if (args.is_object() && args.contains("paths") && args["paths"].is_array()) {
      for (const auto& p : args["paths"]) {
        if (!p.is_string()) continue;
        const auto s = p.get<std::string>();
        // An absolute part discards everything before it: "a", "/b", "c" give "/b/c". Empty parts
        // and values that are not strings are skipped without an error.
        if (!s.empty() && s[0] == '/') {
          out = s;
        } else if (!s.empty()) {
          out = out.empty() ? s : out + "/" + s;
        }
      }
    }
    return json(normalize_lexical(out));
  }
  if (cmd == "resolve_directory") {
    const std::string base = args.is_object() && args.contains("directory") && args["directory"].is_string()
                                 ? resolve_directory(args["directory"].get<std::string>())
                                 : std::string();
    if (base.empty()) return fail_text("unknown path");
    const std::string rel = text_arg(args, "path");
    // Unlike in join, a leading slash does not start over here: "/x" lands below base, as the
    // doubled separator is folded.
    return json(rel.empty() ? base : normalize_lexical(base + "/" + rel));
  }
  return fail_text("unsupported");
}

[[nodiscard]] CmdResult app_command(std::string_view cmd) {
  if (cmd == "name") return json(kProductName);
  if (cmd == "version") return json(kAppVersion);
  if (cmd == "identifier") return json(kAppIdentifier);
  if (cmd == "bundle_type") return json("deb");
  if (cmd == "supports_multiple_windows") return json(true);
  if (cmd == "host_version") return json(kHostVersion);
  return json(nullptr);  // listener registration needs no backend state
}

}  // namespace

bool is_builtin_command(std::string_view cmd) { return cmd.starts_with("plugin:"); }

// Takes the name with or without its prefix. A command missing from the table is refused, and so
// is any window label other than the two known ones, since its bit is 0 and matches no mask.
bool builtin_granted(std::string_view cmd, std::string_view label) {
  const auto& t = grant_table();
  const auto it = t.find(strip_prefix(cmd));
  if (it == t.end()) return false;
  const unsigned bit = label == "main" ? unsigned(kMain) : label == "viewer" ? unsigned(kViewer) : 0u;
  return (it->second & bit) != 0;
}

std::string unknown_command_text(std::string_view cmd) {
  return "command " + std::string(cmd) + " not found";
}

void handle_builtin(App& app, WindowOps& ops, InvokeMessage msg) {
  // full, group and cmd are views into msg.cmd, so msg has to stay in place until the end; only
  // its responder is ever moved out.
  const std::string_view full = strip_prefix(msg.cmd);
  // Without a bar the whole name is the group and the command is empty.
  const auto bar = full.find('|');
  const std::string_view group = bar == std::string_view::npos ? full : full.substr(0, bar);
  const std::string_view cmd = bar == std::string_view::npos ? std::string_view() : full.substr(bar + 1);
  // Checked before the arguments, so a window without the grant gets the same refusal whatever it
  // sends.
  if (!builtin_granted(msg.cmd, msg.window_label)) {
    msg.responder.reject(CmdError::text(std::string(group) + "." + std::string(cmd) +
                                        " not allowed on window \"" + msg.window_label + "\""));
    return;
  }
  // Answers through msg.responder, so it must not be used once the responder has been moved to
  // WindowOps. Each path below either calls reply once or hands the responder over.
  const auto reply = [&](CmdResult r) {
    if (r) {
      msg.responder.resolve(std::move(*r));
    } else {
      msg.responder.reject(r.error());
    }
  };
  // Rejects arguments nested too deeply before any branch reads the payload, naming the argument
  // concerned.
  if (msg.deep_arg) {
    return reply(fail_text(invalid_args_text(cmd.empty() ? group : cmd, *msg.deep_arg, kTooDeepReason)));
  }
  if (group == "app") return reply(app_command(cmd));
  if (group == "path") return reply(path_command(cmd, msg.payload));
  if (group == "event") {
    if (cmd == "emit" || cmd == "emit_to") {
      const std::string ev = text_arg(msg.payload, "event");
      if (ev.empty()) return reply(fail_text("invalid args `event` for command `emit`: missing event name"));
      // value() throws on anything but an object; a non-empty event name already proves that the
      // payload is one. A missing "payload" is sent as null.
      app.host->emit(ev, msg.payload.value("payload", json(nullptr)));
    }
    // listen and unlisten also end here: they are acknowledged with null and change nothing on
    // this side.
    return reply(json(nullptr));
  }
  if (group == "window" || group == "webview") {
    // Answered by the host and not by WindowOps, so it has to be caught before the general
    // hand-over below.
    if (cmd == "internal_toggle_devtools") {
      return reply(app.host->open_devtools(msg.window_label) ? CmdResult(json(nullptr))
                                                             : CmdResult(fail_text("devtools are not available in this build")));
    }
    // From here on the answer is up to ops, which owns the responder.
    return ops.window_command(msg.window_label, cmd, msg.payload, std::move(msg.responder));
  }
  if (group == "dialog") return ops.dialog_command(msg.window_label, cmd, msg.payload, std::move(msg.responder));
  if (group == "scoped-bookmarks") return reply(ScopedBookmarks::instance().command(cmd, msg.payload));
  // The granted image, menu, resources and tray commands end here, as none of these groups has a
  // branch above.
  reply(fail_text(std::string(group) + "." + std::string(cmd) + " is not available on this platform"));
}

}  // namespace qm
