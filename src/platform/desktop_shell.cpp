/*
 * Passes requests to the desktop through GIO, with one direct D-Bus call to the file manager, and
 * turns each failure into text. The shell in use is a process-wide atomic pointer in which null
 * stands for the built-in object. file_uri and move_to_trash call GIO themselves, so replacing the
 * shell does not change them.
 */
#include "platform/desktop_shell.h"

#include <gio/gio.h>

#include <atomic>

namespace qm {

namespace {

// Takes over err: the message is copied before the error is freed, and the caller must not touch
// err afterwards.
std::string take_message(GError* err, const char* fallback) {
  std::string msg = err && err->message ? err->message : fallback;
  if (err) g_error_free(err);
  return msg;
}

class GioShell final : public DesktopShell {
 public:
  std::expected<void, std::string> open_uri(const std::string& uri) override {
    GError* err = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) {
      return std::unexpected(take_message(err, "no application could open it"));
    }
    return {};
  }

  std::expected<void, std::string> show_item(const std::string& uri) override {
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!bus) return std::unexpected(take_message(err, "no session bus"));
    GVariantBuilder items;
    // g_variant_new consumes the builder, and the call consumes the floating tuple made from it,
    // so neither is released here.
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&items, "s", uri.c_str());
    // The file manager is started on demand when it is D-Bus activatable; give it time.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, &err);
    g_object_unref(bus);
    if (!reply) return std::unexpected(take_message(err, "the file manager did not answer"));
    g_variant_unref(reply);
    return {};
  }
};

GioShell g_gio_shell;
std::atomic<DesktopShell*> g_shell{nullptr};

}  // namespace

DesktopShell& desktop_shell() {
  DesktopShell* s = g_shell.load();
  return s ? *s : g_gio_shell;
}

// The pointer is borrowed: the caller keeps the object alive until it has been replaced and no
// call is still using it.
void set_desktop_shell(DesktopShell* shell) { g_shell.store(shell); }

std::string file_uri(const std::string& path) {
  GFile* f = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(f);
  std::string out = uri ? uri : "";
  g_free(uri);
  g_object_unref(f);
  return out;
}

std::expected<void, std::string> move_to_trash(const std::string& path) {
  GFile* f = g_file_new_for_path(path.c_str());
  GError* err = nullptr;
  const bool ok = g_file_trash(f, nullptr, &err);
  g_object_unref(f);
  if (!ok) return std::unexpected(take_message(err, "the item could not be moved to the trash"));
  return {};
}

}  // namespace qm
