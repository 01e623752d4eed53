#pragma once
// hash_video: the SHA-256 of an evidence file, with its size and the time the hashing took.
#include "ipc/command.h"

namespace qm::video {

//! hash_video {path}: {hash, sizeBytes, ms}; VIDEO.HASH_FAILED with params {path}.
[[nodiscard]] CmdResult job_hash_video(CallCtx& ctx, const Args& args);

}  // namespace qm::video
