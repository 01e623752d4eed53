#pragma once
// ffmpeg's description of an input: what "ffmpeg -hide_banner -i FILE" prints on standard
// error. The player's probe, the preparation of a playback copy and the playlist's metadata all
// read it, and each start of ffmpeg costs a good part of a second (it loads a few hundred
// shared libraries), so the description of a finished run is kept while neither the ffmpeg
// file nor the source has changed.
#include <cstddef>
#include <expected>
#include <string>

namespace qm::video {

//! How many descriptions are kept; the one used least recently makes room.
inline constexpr size_t kKeptDescriptions = 16;

//! The standard error of "ffmpeg -hide_banner -i file", from a kept run of the same ffmpeg
//! file on the same unchanged regular file, else from a new run (always for an ffmpeg named
//! without a folder, which is looked up on PATH). Fails with the errno of
//! run_child: ENOENT when ffmpeg cannot be found, ETIMEDOUT when it ran past
//! ffmpeg_run_deadline(); kNotRegularFile, without a run, when file is a pipe, a device or a
//! socket. Only a run that ended, on a source that did not change while it ran, is kept.
[[nodiscard]] std::expected<std::string, int> describe_input(const std::string& ffmpeg, const std::string& file);

}  // namespace qm::video
