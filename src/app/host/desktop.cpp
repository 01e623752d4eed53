#include "app/host/desktop.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <utility>
#include <unistd.h>

#include "ipc/dispatcher.h"
#include "lib/app_info.h"
#include "ipc/app_state.h"
#include "app/setup.h"
#include "app/builtin.h"
#include "app/host/desktop_dialogs.h"
#include "app/host/desktop_gtk.h"
#include "app/host/desktop_page.h"
#include "app/host/desktop_viewer.h"
#include "app/host/desktop_windows.h"
#include "platform/random.h"
#include "platform/single_instance.h"

namespace qm {

namespace {

// The host of desktop mode: what commands ask of the windows goes to the GTK thread and to the
// window set; the page's calls go to the built-in commands or the dispatcher.
class DesktopHost : public Host, public WindowOps {
 public:
  DesktopHost() : m_windows(random_hex(16), [this](InvokeMessage call) { take_call(std::move(call)); }) {}

  void attach(App& app) { m_app = &app; }

  //! Makes the web context and opens the main window. GTK thread.
  void open_main() {
    m_windows.set_context(make_page_context());
    m_windows.create({.label = "main", .page = "index.html", .title = kProductName, .width = 1280, .height = 820,
                      .min_width = 900, .min_height = 600});
  }

  // Host
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    on_gtk([this, js = page_event_script(event, payload)] {
      for (auto& [label, w] : m_windows.all()) run_page_script(w->view, js);
    });
  }

  void show_message(const std::string& title, const std::string& text) override {
    on_gtk([title, text] { show_message_box(title, text); });
  }

  void focus_main() override {
    on_gtk([this] {
      if (DesktopWindow* main = m_windows.find("main")) present_if_shown(main->window);
    });
  }

  bool open_devtools(const std::string& label) override {
#ifdef QUILLMARK_DEVTOOLS
    on_gtk([this, label] {
      if (DesktopWindow* w = m_windows.find(label)) webkit_web_inspector_show(webkit_web_view_get_inspector(w->view));
    });
    return true;
#else
    (void)label;
    return false;
#endif
  }

  bool headless() const override { return false; }

  std::expected<void, std::string> close_viewer() override { return close_viewer_window(m_windows); }

  std::expected<void, std::string> create_viewer(const std::string& title) override {
    return create_viewer_window(m_windows, title);
  }

  // WindowOps: always called on the GTK thread (the page's calls arrive there).
  void window_command(const std::string& label, std::string_view cmd, const nlohmann::ordered_json& args,
                      Responder r) override {
    m_windows.command(label, cmd, args, std::move(r));
  }

  void dialog_command(const std::string& label, std::string_view cmd, const nlohmann::ordered_json& args,
                      Responder r) override {
    DesktopWindow* w = m_windows.find(label);
    run_dialog(w ? GTK_WINDOW(w->window) : nullptr, cmd, args, std::move(r));
  }

 private:
  // A call from a page: a built-in command, a command of the table, or an unknown one.
  void take_call(InvokeMessage call) {
    if (is_builtin_command(call.cmd)) {
      handle_builtin(*m_app, *this, std::move(call));
      return;
    }
    if (!dispatch_command(*m_app, call)) {
      call.responder.reject(CmdError::text(unknown_command_text(call.cmd)));
    }
  }

  App* m_app = nullptr;
  DesktopWindows m_windows;
};

}  // namespace

int run_desktop(int argc, char** argv) {
  static SingleInstance instance;
  if (instance.hand_over(argc, argv)) return 0;
  gtk_init(&argc, &argv);
  static DesktopHost host;
  static App app(host);
  host.attach(app);
  host.open_main();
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
