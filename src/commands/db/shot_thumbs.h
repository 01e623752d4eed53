#pragma once
// Thumbnails of an evidence item's shots made where they are missing or older than the image.
#include <cstdint>

#include "ipc/command.h"

namespace qm {

inline constexpr uint32_t kThumbWidth = 480;

//! The size of a shot's thumbnail: pictures up to 480 pixels wide keep theirs; wider ones get
//! 480 and the height in proportion, rounded half up, at least 1.
std::pair<uint32_t, uint32_t> thumb_size(uint32_t width, uint32_t height);

//! shots_backfill_thumbs {project_id}: the number of thumbnails made and recorded. Images are
//! decoded, resized and encoded on every core; the records go in shot-id order, each under a
//! hold of the connection lock of its own.
[[nodiscard]] CmdResult job_shots_backfill_thumbs(CallCtx& ctx, const Args& args);

}  // namespace qm
