#pragma once
// The desktop windows by label: making a window with its web view and bridge, the page calls
// that arrive from them, the window commands, and the end of the program with the last window.
// Everything here runs on the GTK thread.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "app/host/desktop_window.h"
#include "ipc/invoke.h"

namespace qm {

struct WindowSpec {
  std::string label;  //!< "main" or "viewer"
  std::string page;   //!< the page file with its query ("index.html?view=viewer")
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;  //!< 0: no least size
  int min_height = 0;
  bool decorated = false;  //!< the system's frame (the main window's page draws its own)
};

class DesktopWindows {
 public:
  //! key is this process's invocation key; calls receives every call a page sent with it.
  DesktopWindows(std::string key, std::function<void(InvokeMessage)> calls)
      : m_key(std::move(key)), m_calls(std::move(calls)) {}

  //! The web context of every window made from now on.
  void set_context(WebKitWebContext* context) { m_context = context; }
  //! Makes, lists and shows a window on its page; it replaces none (see find).
  DesktopWindow* create(const WindowSpec& spec);
  //! The open window of a label; null when there is none.
  DesktopWindow* find(std::string_view label) const;
  //! Every open window by label.
  const std::map<std::string, DesktopWindow*, std::less<>>& all() const { return m_windows; }

  //! The program stays while a window is replaced, even when it was its only window.
  void begin_replacing() { m_replacing = true; }
  //! The replacement is over; the program ends when no window is left.
  void end_replacing();

  //! A granted "window" or "webview" command of the window labelled label.
  void command(const std::string& label, std::string_view cmd, const json& args, Responder r);

 private:
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
  static void on_destroy(GtkWidget*, gpointer p);

  std::string m_key;
  std::function<void(InvokeMessage)> m_calls;
  WebKitWebContext* m_context = nullptr;
  std::map<std::string, DesktopWindow*, std::less<>> m_windows;
  int m_open_windows = 0;
  bool m_replacing = false;  //!< a viewer window is being replaced
};

}  // namespace qm
