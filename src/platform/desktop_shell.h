#pragma once
// What the file commands ask of the desktop: open something with its default handler, show a
// file in the file manager, move an item to the trash. No shell is ever involved.
#include <expected>
#include <string>

namespace qm {

class DesktopShell {
 public:
  virtual ~DesktopShell() = default;
  //! Opens a file:// URI or a checked http(s)/mailto URL with the desktop's default handler.
  //! The error is the desktop's message.
  [[nodiscard]] virtual std::expected<void, std::string> open_uri(const std::string& uri) = 0;
  //! Asks the file manager to show the item of a file:// URI selected in its folder.
  [[nodiscard]] virtual std::expected<void, std::string> show_item(const std::string& uri) = 0;
};

//! The shell in use: the GIO and D-Bus one unless a test replaced it.
DesktopShell& desktop_shell();
//! Replaces the shell (tests); nullptr restores the real one.
void set_desktop_shell(DesktopShell* shell);

//! The file:// URI of a path (relative paths are taken against the working folder).
std::string file_uri(const std::string& path);
//! Moves a file or folder to the user's freedesktop trash (the link itself for a link).
//! The error is the desktop's message.
[[nodiscard]] std::expected<void, std::string> move_to_trash(const std::string& path);

}  // namespace qm
