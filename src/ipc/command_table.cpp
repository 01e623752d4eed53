// The one list of every command the page can call: its shape, its arguments in the order
// they are read, and for jobs the time limit, the failure code and the expiry texts.
// Each area adds the rows of the commands it implements in its own section below.
#include "ipc/command.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "diagnostics/watchdog.h"
#include "stream/media_command.h"

namespace qm {

namespace {

using namespace arg;
using enum Shape;

std::vector<CommandSpec> build_table() {
  std::vector<CommandSpec> t;

  // ---- Start-up and diagnostics -------------------------------------------------------
  t.push_back({.name = "app_ready", .shape = Main, .args = {}, .run = cmd_app_ready});

  // ---- File services --------------------------------------------------------------------

  // ---- Case database and case library ---------------------------------------------------

  // ---- Evidence videos ------------------------------------------------------------------

  // ---- Playback, transcoding and the media server ---------------------------------------
  t.push_back({.name = "media_server_base", .shape = Main, .args = {}, .run = cmd_media_server_base});

  // ---- Shots and capture ----------------------------------------------------------------

  // ---- Shot review and image similarity -------------------------------------------------

  // ---- Document drafting and export -----------------------------------------------------

  // ---- DOCX toolbox and tool histories --------------------------------------------------

  return t;
}

// A row that cannot run is a programming error: stop at start rather than at the first call.
void check_table(const std::vector<CommandSpec>& t) {
  std::unordered_set<std::string_view> names;
  for (const auto& s : t) {
    const bool ok = names.insert(s.name).second &&
                    (s.shape == Job ? ((s.job != nullptr) != (s.db_job != nullptr) && s.texts != nullptr)
                                    : s.run != nullptr);
    if (!ok) {
      std::fprintf(stderr, "fatal: bad command table row %.*s\n", static_cast<int>(s.name.size()), s.name.data());
      std::abort();
    }
  }
}

}  // namespace

const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = [] {
    auto t = build_table();
    check_table(t);
    return t;
  }();
  return table;
}

}  // namespace qm
