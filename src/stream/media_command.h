#pragma once
// The command through which the page learns where the media server listens.
#include "ipc/command.h"

namespace qm {

//! Command media_server_base: starts the server if needed and answers "{base}/{token}".
[[nodiscard]] CmdResult cmd_media_server_base(CallCtx& ctx, const Args& args);

}  // namespace qm
