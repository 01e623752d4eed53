/*
 * Builds GTK windows that each hold one WebKit view, and lists them by label. A script made from
 * the process key and the label is injected into the page; calls the page posts are checked in
 * on_message and passed to m_calls, and the answer finds its window again by label. m_open_windows
 * counts windows from create to their destroy signal, and the main loop quits when it reaches
 * zero. While m_replacing is set that quit is held back and left to end_replacing.
 */
#include "app/host/desktop_windows.h"

#include <cstdint>
#include <utility>

#include "app/host/desktop_drops.h"
#include "app/host/desktop_gtk.h"
#include "app/host/desktop_page.h"
#include "ipc/json_repeats.h"
#include "platform/bridge.h"

namespace qm {

DesktopWindow* DesktopWindows::create(const WindowSpec& spec) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  // Injected at document start, so the bridge exists before the page's own scripts run, and in the
  // top frame only, so embedded frames do not get it.
  WebKitUserScript* script = webkit_user_script_new(
      desktop_bridge_script(m_key, spec.label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  // The record is made before its window and view because the signal handlers below need its
  // address; both pointers are filled in once the widgets exist.
  auto* win = new DesktopWindow{this, spec.label, nullptr, nullptr};
  // Connected before the handler is registered, so that no early message is lost. The "ipc" after
  // the colons must match the name registered next.
  g_signal_connect(ucm, "script-message-received::ipc", G_CALLBACK(&DesktopWindows::on_message), win);
  webkit_user_content_manager_register_script_message_handler(ucm, "ipc");

  // Both properties can only be given at construction, hence g_object_new; set_context must
  // therefore have run before this. The view takes its own reference to the manager, and ours is
  // released below.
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
  keep_view_on_page(WEBKIT_WEB_VIEW(view));
  g_signal_connect(view, "context-menu", G_CALLBACK(&DesktopWindows::on_context_menu), nullptr);
  connect_drops(view, win);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
  gtk_window_set_decorated(GTK_WINDOW(window), spec.decorated ? TRUE : FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
  // The width alone decides: with min_width 0 no hint is set, whatever min_height says.
  if (spec.min_width > 0) {
    GdkGeometry hints{};
    hints.min_width = spec.min_width;
    hints.min_height = spec.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  win->window = window;
  win->view = WEBKIT_WEB_VIEW(view);
  // Takes over the label if another window still has it. That older window stays open and counted,
  // and on_destroy compares pointers so that it does not remove this entry.
  m_windows[spec.label] = win;
  g_signal_connect(window, "destroy", G_CALLBACK(&DesktopWindows::on_destroy), win);
  ++m_open_windows;
  // Loading starts only after the window is listed and its handlers are connected, since a reply
  // to the page is delivered through find.
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page_uri(spec.page).c_str());
  gtk_widget_show_all(window);
  return win;
}

DesktopWindow* DesktopWindows::find(std::string_view label) const {
  const auto it = m_windows.find(label);
  return it == m_windows.end() ? nullptr : it->second;
}

// Makes up for the quit that on_destroy skipped. If the only window went (1 to 0) and a new one
// came (back to 1), nothing happens; if none came, the count is still 0 and the loop ends here.
void DesktopWindows::end_replacing() {
  m_replacing = false;
  if (m_open_windows == 0) gtk_main_quit();
}

// Queries return their own value; actions, and names that match no branch, fall through to the
// null answer at the end, so r is answered once on every path.
void DesktopWindows::command(const std::string& label, std::string_view cmd, const json& args, Responder r) {
  DesktopWindow* win = find(label);
  if (!win) return r.reject(CmdError::text("window not found"));
  GtkWindow* w = GTK_WINDOW(win->window);
  GdkWindow* gw = gtk_widget_get_window(win->window);
  // There is no GdkWindow until the widget is realized; the state then counts as 0, and minimized
  // and fullscreen both read false.
  const GdkWindowState state = gw ? gdk_window_get_state(gw) : GdkWindowState(0);
  const int scale = gtk_widget_get_scale_factor(win->window);
  if (cmd == "minimize") {
    gtk_window_iconify(w);
  } else if (cmd == "toggle_maximize" || cmd == "internal_toggle_maximize") {
    gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
  } else if (cmd == "close") {
    // The page itself asks: it has settled what it holds, so the close goes through.
    win->page_closing = true;
    gtk_window_close(w);
  } else if (cmd == "start_dragging") {
    // The call carries no coordinates, so the drag starts from the pointer's present position on
    // the screen, as if button 1 were held.
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    gint x = 0, y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
  } else if (cmd == "set_focus") {
    present_if_shown(win->window);
  } else if (cmd == "set_webview_zoom") {
    // A missing or non-numeric value means zoom 1.0. The contains test must come first, because
    // reading an absent key of a const object is undefined.
    const double v = args.is_object() && args.contains("value") && args["value"].is_number() ? args["value"].get<double>() : 1.0;
    webkit_web_view_set_zoom_level(win->view, v);
  } else if (cmd == "is_maximized") {
    return r.resolve(static_cast<bool>(gtk_window_is_maximized(w)));
  } else if (cmd == "is_minimized") {
    return r.resolve((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  } else if (cmd == "is_fullscreen") {
    return r.resolve((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  } else if (cmd == "is_focused") {
    return r.resolve(static_cast<bool>(gtk_window_is_active(w)));
  } else if (cmd == "is_visible") {
    return r.resolve(static_cast<bool>(gtk_widget_get_visible(win->window)));
  } else if (cmd == "is_decorated") {
    return r.resolve(static_cast<bool>(gtk_window_get_decorated(w)));
  } else if (cmd.starts_with("is_")) {
    // Must stay after the is_ branches that ask GTK: it answers true for the remaining names, such
    // as is_resizable, and false for is_always_on_top.
    return r.resolve(cmd != "is_always_on_top");
  } else if (cmd == "scale_factor") {
    return r.resolve(static_cast<double>(scale));
  } else if (cmd == "inner_size" || cmd == "outer_size" || cmd == "webview_size") {
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    // GTK measures in logical pixels and the page is given physical ones: 800 by 600 at scale 2 is
    // reported as 1600 by 1200.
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

void DesktopWindows::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* win = static_cast<DesktopWindow*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  gchar* text = jsc_value_to_string(value);
  auto read = read_desktop_call(text ? text : "");
  g_free(text);
  // Text that cannot be read as a call is dropped without an answer, as there is no id to reply
  // to.
  if (!read) return;
  json& msg = read->message;
  DesktopWindows* self = win->windows;
  // Calls without this process's key (a frame other than the page, a stray script) are dropped.
  if (!msg.contains("key") || msg["key"] != self->m_key || !msg.contains("id") ||
      !msg["id"].is_number_integer() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    return;
  }
  // Checked above to be an integer, so it can go back into the reply script unquoted.
  const int64_t id = msg["id"].get<int64_t>();
  InvokeMessage call;
  call.cmd = msg["cmd"].get<std::string>();
  call.payload = msg.contains("args") ? std::move(msg["args"]) : json::object();
  call.window_label = win->label;
  call.deep_arg = std::move(read->deep_arg);
  const std::string label = win->label;
  // Captures the label, not the window, which may be gone by the time of the answer. The lookup is
  // made on the GTK thread; the reply goes to the window that then has the label, or nowhere.
  call.responder = Responder([self, label, id](Reply reply) {
    // Gives for example reply(7,true,"x"). Invalid UTF-8 in the value is replaced instead of
    // making dump throw.
    std::string js = "window.__QUILLMARK_HOST__.reply(" + std::to_string(id) + "," + (reply.ok ? "true" : "false") +
                     "," + reply.value.dump(-1, ' ', false, json::error_handler_t::replace) + ")";
    on_gtk([self, label, js = std::move(js)] {
      if (DesktopWindow* w = self->find(label)) run_page_script(w->view, js);
    });
  });
  self->m_calls(std::move(call));
}

gboolean DesktopWindows::on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                         gpointer) {
#ifdef QUILLMARK_DEVTOOLS
  return FALSE;
#else
  return TRUE;  // the page draws its own menus
#endif
}

void DesktopWindows::on_destroy(GtkWidget*, gpointer p) {
  auto* win = static_cast<DesktopWindow*>(p);
  DesktopWindows* self = win->windows;
  // A window that replaced this one under its label stays listed.
  if (auto it = self->m_windows.find(win->label); it != self->m_windows.end() && it->second == win) {
    self->m_windows.erase(it);
  }
  // The list is taken out of the record first, so a callback that changes on_gone does not disturb
  // this loop.
  for (auto& fn : std::exchange(win->on_gone, {})) fn();
  // Pending drag timers may still hold the record; it is small and lives on.
  if (--self->m_open_windows == 0 && !self->m_replacing) gtk_main_quit();
}

}  // namespace qm
