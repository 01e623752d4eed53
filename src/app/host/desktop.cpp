#include "app/host/desktop.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

#include "ipc/dispatcher.h"
#include "lib/app_info.h"
#include "ipc/app_state.h"
#include "platform/page_files.h"
#include "app/setup.h"
#include "platform/bridge.h"
#include "app/builtin.h"
#include "platform/dirs.h"
#include "platform/random.h"
#include "platform/single_instance.h"

namespace qm {

namespace {

constexpr const char* kScheme = "quillmark";
//! The event by which a viewer window's page is asked to close itself (after saving).
constexpr const char* kViewerCloseRequest = "viewer:close-request";
//! How long a viewer's page may take to close itself, and the window system to answer.
constexpr auto kViewerCloseLimit = std::chrono::seconds(5);

// Runs fn on the GTK thread (at once when already there).
void on_gtk(std::function<void()> fn);

// Runs fn on the GTK thread and waits for its answer within limit; none when it did not come
// (the loop is ending or blocked).
template <class T>
std::optional<T> on_gtk_wait(std::function<T()> fn, std::chrono::milliseconds limit) {
  auto answer = std::make_shared<std::promise<T>>();
  auto future = answer->get_future();
  on_gtk([answer, fn = std::move(fn)] { answer->set_value(fn()); });
  if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return future.get();
}

void on_gtk(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

std::string uri_to_path(const char* uri) {
  gchar* p = g_filename_from_uri(uri, nullptr, nullptr);
  std::string out = p ? p : "";
  g_free(p);
  return out;
}

class DesktopHost : public Host, public WindowOps {
 public:
  DesktopHost() : m_key(random_hex(16)) {}

  void attach(App& app) { m_app = &app; }
  WebKitWebContext* context() { return m_context; }

  void init_context() {
    const std::string data = app_data_dir();
    const std::string cache = app_local_data_dir();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", (data + "/webview").c_str(), "base-cache-directory", (cache + "/webview").c_str(),
        nullptr);
    m_context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_register_uri_scheme(m_context, kScheme, &DesktopHost::serve_page, nullptr, nullptr);
    WebKitSecurityManager* sec = webkit_web_context_get_security_manager(m_context);
    webkit_security_manager_register_uri_scheme_as_secure(sec, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, kScheme);
  }

  //! Creates a window with its web view; label is "main" or "viewer". A min_width of 0 sets no
  //! least size; decorated gives the window the system's frame.
  void create_window(const std::string& label, const std::string& page, const std::string& title, int width,
                     int height, int min_width, int min_height, bool decorated = false) {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    WebKitUserScript* script = webkit_user_script_new(
        desktop_bridge_script(m_key, label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
    auto* win = new Window{this, label, nullptr, nullptr};
    g_signal_connect(ucm, "script-message-received::ipc", G_CALLBACK(&DesktopHost::on_message), win);
    webkit_user_content_manager_register_script_message_handler(ucm, "ipc");

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context,
                                              "user-content-manager", ucm, nullptr));
    g_object_unref(ucm);
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
#ifdef QUILLMARK_DEVTOOLS
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#else
    webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif
    g_signal_connect(view, "decide-policy", G_CALLBACK(&DesktopHost::on_decide_policy), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(&DesktopHost::on_context_menu), nullptr);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(&DesktopHost::on_drag_data), win);
    g_signal_connect(view, "drag-motion", G_CALLBACK(&DesktopHost::on_drag_motion), win);
    g_signal_connect(view, "drag-leave", G_CALLBACK(&DesktopHost::on_drag_leave), win);
    g_signal_connect(view, "drag-drop", G_CALLBACK(&DesktopHost::on_drag_drop), win);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    gtk_window_set_decorated(GTK_WINDOW(window), decorated ? TRUE : FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    if (min_width > 0) {
      GdkGeometry hints{};
      hints.min_width = min_width;
      hints.min_height = min_height;
      gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_container_add(GTK_CONTAINER(window), view);
    win->window = window;
    win->view = WEBKIT_WEB_VIEW(view);
    m_windows[label] = win;
    g_signal_connect(window, "destroy", G_CALLBACK(&DesktopHost::on_destroy), win);
    // The viewer's page may hold unsaved marks: the window manager's close goes to it first.
    if (label == "viewer") g_signal_connect(window, "delete-event", G_CALLBACK(&DesktopHost::on_viewer_delete), win);
    ++m_open_windows;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), (std::string(kScheme) + "://app/" + page).c_str());
    gtk_widget_show_all(window);
  }

  // Host
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::string js = "window.__QUILLMARK_HOST__&&window.__QUILLMARK_HOST__.event(" + json(std::string(event)).dump() +
                     "," + payload.dump(-1, ' ', false, json::error_handler_t::replace) + ")";
    on_gtk([this, js = std::move(js)] {
      for (auto& [label, w] : m_windows) run_js(w->view, js);
    });
  }

  void show_message(const std::string& title, const std::string& text) override {
    on_gtk([title, text] {
      GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                            GTK_BUTTONS_OK, "%s", text.c_str());
      gtk_window_set_title(GTK_WINDOW(d), title.c_str());
      g_signal_connect(d, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
      gtk_widget_show(d);
    });
  }

  void focus_main() override {
    on_gtk([this] {
      auto it = m_windows.find("main");
      if (it == m_windows.end()) return;
      present_if_shown(it->second->window);
    });
  }

  bool open_devtools(const std::string& label) override {
#ifdef QUILLMARK_DEVTOOLS
    on_gtk([this, label] {
      auto it = m_windows.find(label);
      if (it != m_windows.end()) webkit_web_inspector_show(webkit_web_view_get_inspector(it->second->view));
    });
    return true;
#else
    (void)label;
    return false;
#endif
  }

  bool headless() const override { return false; }

  std::expected<void, std::string> close_viewer() override {
    auto gone = std::make_shared<std::promise<void>>();
    auto gone_future = gone->get_future();
    auto asked = on_gtk_wait<bool>([this, gone] {
      auto it = m_windows.find("viewer");
      if (it == m_windows.end()) return false;
      // The program stays while the viewer is replaced, even when it is its only window.
      m_replacing = true;
      it->second->on_gone.push_back([gone] { gone->set_value(); });
      emit_to(it->second, kViewerCloseRequest, nullptr);
      return true;
    }, kViewerCloseLimit);
    if (!asked) return std::unexpected(std::string("the window system did not answer"));
    if (!*asked || gone_future.wait_for(kViewerCloseLimit) == std::future_status::ready) return {};
    // The page did not close in time: the window goes without it.
    auto destroyed = on_gtk_wait<bool>([this] {
      auto it = m_windows.find("viewer");
      if (it != m_windows.end()) gtk_widget_destroy(it->second->window);
      return m_windows.find("viewer") == m_windows.end();
    }, kViewerCloseLimit);
    if (destroyed && *destroyed) return {};
    on_gtk([this] { end_replacing(); });
    return std::unexpected(std::string("the open viewer window did not close"));
  }

  std::expected<void, std::string> create_viewer(const std::string& title) override {
    auto built = on_gtk_wait<bool>([this, title] {
      // A viewer that appeared meanwhile gives way: there is one window of the label.
      if (auto it = m_windows.find("viewer"); it != m_windows.end()) gtk_widget_destroy(it->second->window);
      create_window("viewer", "index.html?view=viewer", title, 800, 600, 0, 0, true);
      end_replacing();
      return true;
    }, kViewerCloseLimit);
    if (!built) return std::unexpected(std::string("the window system did not answer"));
    return {};
  }

  // WindowOps: always called on the GTK thread (see on_message).
  void window_command(const std::string& label, std::string_view cmd, const nlohmann::ordered_json& args,
                      Responder r) override {
    auto it = m_windows.find(label);
    if (it == m_windows.end()) return r.reject(CmdError::text("window not found"));
    GtkWindow* w = GTK_WINDOW(it->second->window);
    GdkWindow* gw = gtk_widget_get_window(it->second->window);
    const GdkWindowState state = gw ? gdk_window_get_state(gw) : GdkWindowState(0);
    const int scale = gtk_widget_get_scale_factor(it->second->window);
    if (cmd == "minimize") {
      gtk_window_iconify(w);
    } else if (cmd == "toggle_maximize" || cmd == "internal_toggle_maximize") {
      gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
    } else if (cmd == "close") {
      // The page itself asks: it has settled what it holds, so the close goes through.
      it->second->page_closing = true;
      gtk_window_close(w);
    } else if (cmd == "start_dragging") {
      GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
      gint x = 0, y = 0;
      gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
      gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
    } else if (cmd == "set_focus") {
      present_if_shown(it->second->window);
    } else if (cmd == "set_webview_zoom") {
      const double v = args.is_object() && args.contains("value") && args["value"].is_number() ? args["value"].get<double>() : 1.0;
      webkit_web_view_set_zoom_level(it->second->view, v);
    } else if (cmd == "is_maximized") {
      return r.resolve(static_cast<bool>(gtk_window_is_maximized(w)));
    } else if (cmd == "is_minimized") {
      return r.resolve((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
    } else if (cmd == "is_fullscreen") {
      return r.resolve((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
    } else if (cmd == "is_focused") {
      return r.resolve(static_cast<bool>(gtk_window_is_active(w)));
    } else if (cmd == "is_visible") {
      return r.resolve(static_cast<bool>(gtk_widget_get_visible(it->second->window)));
    } else if (cmd == "is_decorated") {
      return r.resolve(static_cast<bool>(gtk_window_get_decorated(w)));
    } else if (cmd.starts_with("is_")) {
      return r.resolve(cmd != "is_always_on_top");
    } else if (cmd == "scale_factor") {
      return r.resolve(static_cast<double>(scale));
    } else if (cmd == "inner_size" || cmd == "outer_size" || cmd == "webview_size") {
      int width = 0, height = 0;
      gtk_window_get_size(w, &width, &height);
      return r.resolve({{"width", width * scale}, {"height", height * scale}});
    } else if (cmd == "inner_position" || cmd == "outer_position" || cmd == "webview_position") {
      int x = 0, y = 0;
      gtk_window_get_position(w, &x, &y);
      return r.resolve({{"x", x * scale}, {"y", y * scale}});
    } else if (cmd == "title") {
      const char* t = gtk_window_get_title(w);
      return r.resolve(t ? t : "");
    } else if (cmd == "theme") {
      return r.resolve("light");
    } else if (cmd == "get_all_windows" || cmd == "get_all_webviews") {
      json labels = json::array();
      for (auto& [l, unused] : m_windows) labels.push_back(l);
      return r.resolve(labels);
    }
    r.resolve(nullptr);
  }

  void dialog_command(const std::string& label, std::string_view cmd, const nlohmann::ordered_json& args,
                      Responder r) override {
    auto it = m_windows.find(label);
    GtkWindow* parent = it == m_windows.end() ? nullptr : GTK_WINDOW(it->second->window);
    const auto str = [&](const char* k) {
      return args.is_object() && args.contains(k) && args[k].is_string() ? args[k].get<std::string>() : std::string();
    };
    if (cmd == "message" || cmd == "confirm" || cmd == "ask") {
      const bool question = cmd != "message";
      GtkWidget* d = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                            question ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", str("message").c_str());
      const std::string title = str("title");
      gtk_window_set_title(GTK_WINDOW(d), title.empty() ? kProductName : title.c_str());
      const gint resp = gtk_dialog_run(GTK_DIALOG(d));
      gtk_widget_destroy(d);
      if (question) return r.resolve(resp == GTK_RESPONSE_OK);
      return r.resolve("Ok");
    }
    const bool save = cmd == "save";
    const bool directory = args.value("directory", false);
    const bool multiple = !save && args.value("multiple", false);
    const GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                             : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                         : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(str("title").empty() ? nullptr : str("title").c_str(), parent, action, nullptr, nullptr);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(fc, multiple);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    const std::string def = str("defaultPath");
    if (!def.empty()) {
      if (g_file_test(def.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(fc, def.c_str());
      } else if (save) {
        gchar* dir = g_path_get_dirname(def.c_str());
        gchar* base = g_path_get_basename(def.c_str());
        if (def.find('/') != std::string::npos) gtk_file_chooser_set_current_folder(fc, dir);
        gtk_file_chooser_set_current_name(fc, base);
        g_free(dir);
        g_free(base);
      } else {
        gtk_file_chooser_set_filename(fc, def.c_str());
      }
    }
    if (args.is_object() && args.contains("filters") && args["filters"].is_array()) {
      for (const auto& f : args["filters"]) {
        if (!f.is_object()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.value("name", std::string()).c_str());
        if (f.contains("extensions") && f["extensions"].is_array()) {
          for (const auto& e : f["extensions"]) {
            if (!e.is_string()) continue;
            std::string pattern = "*." + e.get<std::string>();
            if (e.get<std::string>() == "*") pattern = "*";
            gtk_file_filter_add_pattern(filter, pattern.c_str());
            // Patterns are case-sensitive on Linux: also offer the upper-case form.
            std::string upper = pattern;
            for (char& c : upper) c = static_cast<char>(g_ascii_toupper(c));
            if (upper != pattern) gtk_file_filter_add_pattern(filter, upper.c_str());
          }
        }
        gtk_file_chooser_add_filter(fc, filter);
      }
    }
    const gint resp = gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser));
    json result = nullptr;
    if (resp == GTK_RESPONSE_ACCEPT) {
      if (multiple) {
        result = json::array();
        GSList* files = gtk_file_chooser_get_filenames(fc);
        for (GSList* l = files; l; l = l->next) {
          result.push_back(static_cast<char*>(l->data));
          g_free(l->data);
        }
        g_slist_free(files);
      } else if (gchar* file = gtk_file_chooser_get_filename(fc)) {
        result = file;
        g_free(file);
      }
    }
    g_object_unref(chooser);
    r.resolve(std::move(result));
  }

 private:
  struct Window {
    DesktopHost* host;
    std::string label;
    GtkWidget* window;
    WebKitWebView* view;
    std::vector<std::string> drag_paths;
    bool dropped = false;
    std::vector<std::function<void()>> on_gone;  //!< run once the window is destroyed
    bool page_closing = false;  //!< the page asked to close: the window manager's close goes through
    //! When the window manager's close was last handed to the page, and whether the page's
    //! script answered; a page that stays silent past the limit is closed at the next request.
    std::chrono::steady_clock::time_point close_asked_at{};
    bool close_pending = false;
  };

  static void run_js(WebKitWebView* view, const std::string& js) {
    webkit_web_view_evaluate_javascript(view, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }

  static void present_if_shown(GtkWidget* window) {
    GdkWindow* gw = gtk_widget_get_window(window);
    if (!gtk_widget_get_visible(window) || !gw || (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED)) return;
    gtk_window_present(GTK_WINDOW(window));
  }

  static void serve_page(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto page = lookup_page_file(path ? path : "/");
    if (!page) {
      GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, err);
      g_error_free(err);
      return;
    }
    auto* body = new std::string(std::move(page->body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_content_type(resp, page->content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, resp);
    g_object_unref(resp);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* win = static_cast<Window*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    gchar* text = jsc_value_to_string(value);
    auto read = read_desktop_call(text ? text : "");
    g_free(text);
    if (!read) return;
    json& msg = read->message;
    DesktopHost* self = win->host;
    // Calls without this process's key (a frame other than the page, a stray script) are dropped.
    if (!msg.contains("key") || msg["key"] != self->m_key || !msg.contains("id") ||
        !msg["id"].is_number_integer() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
      return;
    }
    const int64_t id = msg["id"].get<int64_t>();
    InvokeMessage call;
    call.cmd = msg["cmd"].get<std::string>();
    call.payload = msg.contains("args") ? std::move(msg["args"]) : json::object();
    call.window_label = win->label;
    call.deep_arg = std::move(read->deep_arg);
    const std::string label = win->label;
    call.responder = Responder([self, label, id](Reply reply) {
      std::string js = "window.__QUILLMARK_HOST__.reply(" + std::to_string(id) + "," + (reply.ok ? "true" : "false") +
                       "," + reply.value.dump(-1, ' ', false, json::error_handler_t::replace) + ")";
      on_gtk([self, label, js = std::move(js)] {
        auto it = self->m_windows.find(label);
        if (it != self->m_windows.end()) run_js(it->second->view, js);
      });
    });
    if (is_builtin_command(call.cmd)) {
      handle_builtin(*self->m_app, *self, std::move(call));
      return;
    }
    if (!dispatch_command(*self->m_app, call)) {
      call.responder.reject(CmdError::text(unknown_command_text(call.cmd)));
    }
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // The page stays on its own scheme; links open through the open_url command.
      if (uri && !g_str_has_prefix(uri, "quillmark:") && !g_str_has_prefix(uri, "about:")) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
#ifdef QUILLMARK_DEVTOOLS
    return FALSE;
#else
    return TRUE;  // the page draws its own menus
#endif
  }

  // Files dragged onto a window reach the page as drag events carrying absolute paths.
  static void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                           gpointer p) {
    auto* win = static_cast<Window*>(p);
    gchar** uris = gtk_selection_data_get_uris(data);
    std::vector<std::string> paths;
    for (gchar** u = uris; u && *u; ++u) {
      std::string path = uri_to_path(*u);
      if (!path.empty()) paths.push_back(std::move(path));
    }
    g_strfreev(uris);
    const bool entered = win->drag_paths.empty() && !paths.empty();
    if (!paths.empty()) win->drag_paths = std::move(paths);
    if (entered) win->host->emit_to(win, "drag-enter", {{"paths", win->drag_paths}, {"position", {{"x", 0}, {"y", 0}}}});
  }

  static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer p) {
    auto* win = static_cast<Window*>(p);
    win->dropped = false;
    if (!win->drag_paths.empty()) win->host->emit_to(win, "drag-over", {{"position", {{"x", x}, {"y", y}}}});
    return FALSE;
  }

  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer p) {
    // GTK sends a leave right before a drop: tell the page only when no drop follows.
    auto* win = static_cast<Window*>(p);
    g_timeout_add(100, [](gpointer q) -> gboolean {
      auto* w = static_cast<Window*>(q);
      if (!w->dropped && !w->drag_paths.empty()) {
        w->host->emit_to(w, "drag-leave", nullptr);
        w->drag_paths.clear();
      }
      return G_SOURCE_REMOVE;
    }, win);
  }

  static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer p) {
    auto* win = static_cast<Window*>(p);
    win->dropped = true;
    if (!win->drag_paths.empty()) {
      win->host->emit_to(win, "drag-drop", {{"paths", win->drag_paths}, {"position", {{"x", x}, {"y", y}}}});
    }
    win->drag_paths.clear();
    return FALSE;  // WebKit still sees the drop for its own DOM events
  }

  void emit_to(Window* win, const char* event, const json& payload) {
    run_js(win->view, "window.__QUILLMARK_HOST__&&window.__QUILLMARK_HOST__.event(" + json(event).dump() + "," +
                          payload.dump(-1, ' ', false, json::error_handler_t::replace) + ")");
  }

  // The window manager asks to close the viewer: its page decides (it saves its marks, or asks
  // the user when that fails) and closes the window itself. A page that has no one listening
  // (not loaded yet, or gone) is closed at once, and so is one whose script has not answered
  // an earlier request within the limit.
  static gboolean on_viewer_delete(GtkWidget*, GdkEvent*, gpointer p) {
    auto* win = static_cast<Window*>(p);
    if (win->page_closing) return FALSE;
    const auto now = std::chrono::steady_clock::now();
    if (win->close_pending && now - win->close_asked_at > kViewerCloseLimit) return FALSE;
    if (win->close_pending) return TRUE;
    win->close_pending = true;
    win->close_asked_at = now;
    const std::string js = std::string("window.__QUILLMARK_HOST__?window.__QUILLMARK_HOST__.event(") +
                           json(kViewerCloseRequest).dump() + ",{\"reason\":\"window-manager\"}):0";
    webkit_web_view_evaluate_javascript(win->view, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
                                        &DesktopHost::on_close_request_heard, win);
    return TRUE;
  }

  static void on_close_request_heard(GObject* source, GAsyncResult* result, gpointer p) {
    auto* win = static_cast<Window*>(p);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    const bool heard = value && jsc_value_is_number(value) && jsc_value_to_int32(value) > 0;
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    DesktopHost* self = win->host;
    auto it = self->m_windows.find(win->label);
    if (it == self->m_windows.end() || it->second != win) return;  // already gone
    win->close_pending = false;
    if (!heard) gtk_widget_destroy(win->window);
  }

  static void on_destroy(GtkWidget*, gpointer p) {
    auto* win = static_cast<Window*>(p);
    DesktopHost* self = win->host;
    // A window that replaced this one under its label stays listed.
    if (auto it = self->m_windows.find(win->label); it != self->m_windows.end() && it->second == win) {
      self->m_windows.erase(it);
    }
    for (auto& fn : std::exchange(win->on_gone, {})) fn();
    // Pending drag timers may still hold the record; it is small and lives on.
    if (--self->m_open_windows == 0 && !self->m_replacing) gtk_main_quit();
  }

  // GTK thread: the viewer's replacement is over; the program ends when no window is left.
  void end_replacing() {
    m_replacing = false;
    if (m_open_windows == 0) gtk_main_quit();
  }

  App* m_app = nullptr;
  std::string m_key;
  WebKitWebContext* m_context = nullptr;
  std::map<std::string, Window*> m_windows;
  int m_open_windows = 0;
  bool m_replacing = false;  //!< GTK thread: a viewer window is being replaced
};

}  // namespace

int run_desktop(int argc, char** argv) {
  static SingleInstance instance;
  if (instance.hand_over(argc, argv)) return 0;
  gtk_init(&argc, &argv);
  static DesktopHost host;
  static App app(host);
  host.attach(app);
  host.init_context();
  host.create_window("main", "index.html", kProductName, 1280, 820, 900, 600);
  setup_app(app, true);
  if (!instance.listen([] { host.focus_main(); })) {
    // Another instance started at the same moment and holds the name: hand over to it.
    if (instance.hand_over(argc, argv)) _exit(0);
  }
  gtk_main();
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace qm
