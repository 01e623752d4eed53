#pragma once
// The maker's server for the diagnostics upload and the software configuration: the setting
// QUILLMARK_SERVER_BASE, https only. Empty (the default) turns both features off.
#include <optional>
#include <string>
#include <string_view>

#include "ipc/command.h"

namespace qm {

//! The base as an https URL without trailing slashes, or nothing when the value is empty or is
//! not a plain https URL with a host.
std::optional<std::string> parse_server_base(std::string_view value);
//! parse_server_base of the environment setting QUILLMARK_SERVER_BASE.
std::optional<std::string> server_base();
//! Command diag_server_base: the base as text, or null when none is configured.
[[nodiscard]] CmdResult cmd_diag_server_base(CallCtx& ctx, const Args& args);

}  // namespace qm
