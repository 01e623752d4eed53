#pragma once
// What commands may ask of the window host, whichever mode runs (desktop or headless).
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
