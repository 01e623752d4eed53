#pragma once
// What the shots' image files are like on disk: existence, size and pixel size per shot, sent
// whole or as a stream of events, and the preview sizes the document view lays out with.
#include "ipc/command.h"

namespace qm {

inline constexpr const char* kShotsMetaDataEvent = "shots-meta-data";
inline constexpr const char* kShotsMetaDoneEvent = "shots-meta-done";
inline constexpr size_t kShotsMetaBatch = 50;

//! shots_meta / shots_meta_stream {project_id}: one ShotMeta per shot of the item, by rel_path.
//! Holds the connection lock only around its two reads; the files are probed without it.
[[nodiscard]] CmdResult job_shots_meta(CallCtx& ctx, const Args& args);
//! shots_meta_stream: sends the rows as "shots-meta-data" batches and "shots-meta-done", then
//! answers null; a failed job sends nothing.
void shots_meta_stream_settle(App& app, CmdResult& outcome, std::chrono::steady_clock::time_point handed_over);

//! shots_preview_dims {project_id}: {shotId, w, h} of each shot's thumbnail, else its image,
//! by shot id; shots with neither readable are left out.
[[nodiscard]] CmdResult job_shots_preview_dims(CallCtx& ctx, const Args& args);

}  // namespace qm
