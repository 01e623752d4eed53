/*
 * Carries a closure to the default main context's thread through a heap copy, which the destroy
 * callback frees after its single run.
 */
#include "app/host/desktop_gtk.h"

#include <glib.h>

namespace qm {

void on_gtk(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace qm
