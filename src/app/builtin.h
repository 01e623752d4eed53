#pragma once
// The host's built-in page commands ("plugin:{group}|{command}") and which window may call
// which of them.
#include <string>
#include <string_view>

#include "ipc/invoke.h"

namespace qm {

struct App;

//! Window, web-view and dialog operations; the desktop host does them for real, the headless
//! host answers as a window that is never minimised or maximised.
class WindowOps {
 public:
  virtual ~WindowOps() = default;
  //! A granted "window" or "webview" command of the window labelled label.
  virtual void window_command(const std::string& label, std::string_view cmd, const json& args,
                              Responder r) = 0;
  //! A granted "dialog" command: message, open, save (and confirm, which no window is granted).
  virtual void dialog_command(const std::string& label, std::string_view cmd, const json& args,
                              Responder r) = 0;
};

//! True for a name of the form "plugin:...".
bool is_builtin_command(std::string_view cmd);
//! True when the grant table lets the window labelled label call the built-in command.
bool builtin_granted(std::string_view cmd, std::string_view label);
//! Answers a built-in command: refused unless granted to the calling window.
void handle_builtin(App& app, WindowOps& ops, InvokeMessage msg);
//! The plain rejection for a name that is neither a command nor a built-in.
std::string unknown_command_text(std::string_view cmd);

}  // namespace qm
