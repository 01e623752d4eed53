#pragma once
// What commands may ask of the window host, whichever mode runs (desktop or headless).
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qm {

class Host {
 public:
  virtual ~Host() = default;
  //! Sends a backend event to every page (all windows).
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
  //! Shows an information box with one confirming button; does not wait for it.
  virtual void show_message(const std::string& title, const std::string& text) = 0;
  //! Gives the main window the focus when it is visible and not minimised.
  virtual void focus_main() = 0;
  //! Opens the web inspector of a window (development builds only); false when unavailable.
  virtual bool open_devtools(const std::string& window_label) = 0;
  virtual bool headless() const = 0;
  //! Asks an open viewer window to close through its page (which saves what it holds first)
  //! and waits until it is gone; a viewer that outlasts the limit is closed directly. Nothing to
  //! do without a viewer window (and in a host without windows). The reason on failure.
  virtual std::expected<void, std::string> close_viewer() { return {}; }
  //! Builds the viewer window on the page "index.html?view=viewer" with the title; nothing in a
  //! host without windows, where a browser opens that page itself. The reason on failure.
  virtual std::expected<void, std::string> create_viewer(const std::string& title) {
    (void)title;
    return {};
  }
};

//! A host that shows nothing: used by tests and before a real host exists.
class NullHost : public Host {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
  void show_message(const std::string&, const std::string&) override {}
  void focus_main() override {}
  bool open_devtools(const std::string&) override { return false; }
  bool headless() const override { return true; }
};

}  // namespace qm
