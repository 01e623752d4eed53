#include "stream/media_server.h"

#include <algorithm>
#include <mutex>

#include "platform/paths.h"

namespace qm {

namespace {
std::mutex g_roots_mu;
std::vector<std::string> g_roots;
}  // namespace

const std::string& start_media_server() {
  // The server itself lands with its own change; until then there is no base.
  static const std::string base;
  return base;
}

void register_write_root(const std::string& dir) {
  const auto canon = canonicalize(dir);
  if (!canon) return;
  std::lock_guard lock(g_roots_mu);
  if (std::find(g_roots.begin(), g_roots.end(), *canon) == g_roots.end()) g_roots.push_back(*canon);
}

std::vector<std::string> write_roots() {
  std::lock_guard lock(g_roots_mu);
  return g_roots;
}

}  // namespace qm
