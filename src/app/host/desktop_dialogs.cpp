/*
 * Runs a page's dialog request as a native GTK dialog and answers it through the responder. The
 * three message commands build a message dialog; anything else is handled as a file chooser, which
 * gets its start place and filters before it runs. Both paths wait in a nested main loop, so other
 * GTK callbacks can run before the answer is sent. The plain information box does not wait and
 * removes itself once answered.
 */
#include "app/host/desktop_dialogs.h"

#include <utility>

#include "lib/app_info.h"

namespace qm {

namespace {

// Adds the chooser's filters: [{name, extensions: ["png", "*", ...]}].
void add_filters(GtkFileChooser* fc, const json& args) {
  if (!args.is_object() || !args.contains("filters") || !args["filters"].is_array()) return;
  for (const auto& f : args["filters"]) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.value("name", std::string()).c_str());
    if (f.contains("extensions") && f["extensions"].is_array()) {
      for (const auto& e : f["extensions"]) {
        if (!e.is_string()) continue;
        // "png" becomes "*.png", while "*" stays "*", because "*.*" would miss names without a
        // dot.
        std::string pattern = "*." + e.get<std::string>();
        if (e.get<std::string>() == "*") pattern = "*";
        gtk_file_filter_add_pattern(filter, pattern.c_str());
        // Patterns are case-sensitive on Linux: also offer the upper-case form.
        std::string upper = pattern;
        for (char& c : upper) c = static_cast<char>(g_ascii_toupper(c));
        // "*.png" also adds "*.PNG"; "*" has no other upper-case form and is not added twice.
        if (upper != pattern) gtk_file_filter_add_pattern(filter, upper.c_str());
      }
    }
    // The chooser takes over the filter's floating reference, so nothing is released here.
    gtk_file_chooser_add_filter(fc, filter);
  }
}

// Starts the chooser at the page's default path: a folder opens there, a save proposes the
// name (in its folder), an open selects the file.
void start_at(GtkFileChooser* fc, const std::string& def, bool save) {
  if (def.empty()) return;
  if (g_file_test(def.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(fc, def.c_str());
  } else if (save) {
    gchar* dir = g_path_get_dirname(def.c_str());
    gchar* base = g_path_get_basename(def.c_str());
    // For a bare "notes.md" the directory part is ".", which would point the chooser at the
    // working directory; the folder is set only when the path names one.
    if (def.find('/') != std::string::npos) gtk_file_chooser_set_current_folder(fc, dir);
    gtk_file_chooser_set_current_name(fc, base);
    g_free(dir);
    g_free(base);
  } else {
    gtk_file_chooser_set_filename(fc, def.c_str());
  }
}

}  // namespace

void run_dialog(GtkWindow* parent, std::string_view cmd, const json& args, Responder r) {
  // A missing or non-string argument reads as an empty string, which the uses below take as "not
  // given".
  const auto str = [&](const char* k) {
    return args.is_object() && args.contains(k) && args[k].is_string() ? args[k].get<std::string>() : std::string();
  };
  if (cmd == "message" || cmd == "confirm" || cmd == "ask") {
    const bool question = cmd != "message";
    // The page's text goes in through "%s", so a percent sign in it is not read as a format
    // directive.
    GtkWidget* d = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                          question ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", str("message").c_str());
    const std::string title = str("title");
    gtk_window_set_title(GTK_WINDOW(d), title.empty() ? kProductName : title.c_str());
    const gint resp = gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
    // Closing the box without a button gives a response other than OK and so counts as false.
    if (question) return r.resolve(resp == GTK_RESPONSE_OK);
    return r.resolve("Ok");
  }
  const bool save = cmd == "save";
  const bool directory = args.value("directory", false);
  // A save yields one file, so "multiple" is ignored for it, as "directory" is in the choice of
  // action below.
  const bool multiple = !save && args.value("multiple", false);
  const GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                           : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                       : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(str("title").empty() ? nullptr : str("title").c_str(), parent, action, nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(fc, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  start_at(fc, str("defaultPath"), save);
  add_filters(fc, args);
  const gint resp = gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser));
  // The answer stays null on cancel; otherwise it is an array of paths when multiple is set, and a
  // single string when not.
  json result = nullptr;
  if (resp == GTK_RESPONSE_ACCEPT) {
    if (multiple) {
      result = json::array();
      GSList* files = gtk_file_chooser_get_filenames(fc);
      for (GSList* l = files; l; l = l->next) {
        result.push_back(static_cast<char*>(l->data));
        // Both the names and the list belong to the caller: each name is freed once copied into
        // the result, the list nodes after the loop.
        g_free(l->data);
      }
      g_slist_free(files);
    } else if (gchar* file = gtk_file_chooser_get_filename(fc)) {
      result = file;
      g_free(file);
    }
  }
  // The native chooser is no widget and is released by its reference, after the file names have
  // been read from it.
  g_object_unref(chooser);
  r.resolve(std::move(result));
}

void show_message_box(const std::string& title, const std::string& text) {
  GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO, GTK_BUTTONS_OK,
                                        "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(d), title.c_str());
  g_signal_connect(d, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(d);
}

}  // namespace qm
