#include "diagnostics/server_base.h"

#include <cstdlib>

namespace qm {

std::optional<std::string> parse_server_base(std::string_view value) {
  constexpr std::string_view kScheme = "https://";
  if (value.size() <= kScheme.size()) return std::nullopt;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    const char c = value[i];
    if ((c >= 'A' && c <= 'Z' ? char(c + 32) : c) != kScheme[i]) return std::nullopt;
  }
  // The page joins paths to the base, so anything that could change where a request goes or
  // what it carries (blanks, controls, a query, a fragment, user information) is refused.
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f || c == '?' || c == '#' || c == '\\') return std::nullopt;
  }
  std::string base(value);
  base.replace(0, kScheme.size(), kScheme);
  while (base.size() > kScheme.size() && base.back() == '/') base.pop_back();
  const std::string_view rest = std::string_view(base).substr(kScheme.size());
  const std::string_view host = rest.substr(0, rest.find('/'));
  if (host.empty() || host.find('@') != std::string_view::npos || host.front() == ':') return std::nullopt;
  return base;
}

std::optional<std::string> server_base() {
  const char* v = std::getenv("QUILLMARK_SERVER_BASE");
  return v ? parse_server_base(v) : std::nullopt;
}

CmdResult cmd_diag_server_base(CallCtx&, const Args&) {
  const auto base = server_base();
  return base ? json(*base) : json(nullptr);
}

}  // namespace qm
