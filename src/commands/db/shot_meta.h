#pragma once
// What the shots' image files are like on disk: existence, size and pixel size per shot, sent
// whole or as a stream of events, and the preview sizes the document view lays out with.
#include <cstdint>
#include <optional>
#include <string>

#include "db/record.h"
#include "ipc/command.h"

namespace qm {

//! A shot's image file on disk: whether it exists, its byte length and pixel size.
struct ShotMeta {
  int64_t id = 0;
  int64_t file_id = 0;
  std::string name;
  std::optional<double> time_secs;
  int64_t created_ms = 0;
  bool file_exists = false;
  std::optional<uint32_t> width;  //!< none when the file is missing or its size unreadable
  std::optional<uint32_t> height;
  std::optional<uint64_t> size;  //!< none when the file is missing
};

//! The size a shot's preview is laid out with.
struct ShotPreviewDims {
  int64_t shot_id = 0;
  uint32_t w = 0;
  uint32_t h = 0;
};

namespace rec {

template <>
struct Record<ShotMeta> {
  static constexpr std::string_view name = "ShotMeta";
  static constexpr auto fields = std::tuple{
      field(&ShotMeta::id, "id"),         field(&ShotMeta::file_id, "fileId"),     field(&ShotMeta::name, "name"),
      field(&ShotMeta::time_secs, "timeSecs"), field(&ShotMeta::created_ms, "createdMs"),
      field(&ShotMeta::file_exists, "fileExists"), field(&ShotMeta::width, "width"), field(&ShotMeta::height, "height"),
      field(&ShotMeta::size, "size")};
};

template <>
struct Record<ShotPreviewDims> {
  static constexpr std::string_view name = "ShotPreviewDims";
  static constexpr auto fields = std::tuple{field(&ShotPreviewDims::shot_id, "shotId"), field(&ShotPreviewDims::w, "w"),
                                            field(&ShotPreviewDims::h, "h")};
};

}  // namespace rec

inline constexpr const char* kShotsMetaDataEvent = "shots-meta-data";
inline constexpr const char* kShotsMetaDoneEvent = "shots-meta-done";
inline constexpr size_t kShotsMetaBatch = 50;

//! shots_meta / shots_meta_stream {project_id}: one ShotMeta per shot of the item, by rel_path.
//! Holds the connection lock only around its two reads; the files are probed without it.
[[nodiscard]] CmdResult job_shots_meta(CallCtx& ctx, const Args& args);
//! shots_meta_stream: sends the rows as "shots-meta-data" batches and "shots-meta-done", then
//! answers null; a failed job sends nothing.
void shots_meta_stream_settle(App& app, CmdResult& outcome, std::chrono::steady_clock::time_point handed_over);

//! shots_preview_dims {project_id}: the ShotPreviewDims of each shot's thumbnail, else its
//! image; shots with neither readable are left out.
[[nodiscard]] CmdResult job_shots_preview_dims(CallCtx& ctx, const Args& args);

}  // namespace qm
