#pragma once
// The small commands around playback copies: finding and removing a source's copies,
// the default resource level, and cancelling the running transcode.
#include "ipc/command.h"

namespace qm::video {

[[nodiscard]] CmdResult cmd_find_transcode_cache(CallCtx& ctx, const Args& args);
[[nodiscard]] CmdResult cmd_remove_transcode_caches(CallCtx& ctx, const Args& args);
[[nodiscard]] CmdResult cmd_transcode_default_preset(CallCtx& ctx, const Args& args);
[[nodiscard]] CmdResult cmd_cancel_transcode(CallCtx& ctx, const Args& args);

}  // namespace qm::video
