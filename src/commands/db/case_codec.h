#pragma once
// The wire form of the case's records: the JSON the page sends and receives for the case
// record, its notes, evidence items, videos and watermarks, and the answers of the commands on
// case folders. Readers take an object whose unknown keys are ignored (or an array of the
// record's values in order) and answer the reader's message on refusal; the check_* functions
// are the argument checks of command-table rows.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/case_copy.h"
#include "db/case_library.h"
#include "db/case_snapshot.h"
#include "db/case_stats.h"
#include "db/case_videos.h"
#include "db/repo/case_info_repo.h"
#include "db/repo/note_repo.h"
#include "db/repo/project_repo.h"
#include "db/repo/video_repo.h"
#include "db/repo/watermark_repo.h"
#include "lib/app_error.h"

namespace qm {

json to_json(const CaseInfo& c);
[[nodiscard]] std::expected<CaseInfo, std::string> case_info_from_json(const json& v);
std::optional<std::string> check_case_info(const json& v);

//! The kind and mark are written only when the note has them; the array form carries the
//! seven stored fields.
json to_json(const CaseNote& n);
[[nodiscard]] std::expected<CaseNote, std::string> case_note_from_json(const json& v);
std::optional<std::string> check_case_note(const json& v);

json to_json(const VideoFile& f);
json to_json(const Video& v);
[[nodiscard]] std::expected<VideoFile, std::string> video_file_from_json(const json& v);
[[nodiscard]] std::expected<Video, std::string> video_from_json(const json& v);
[[nodiscard]] std::expected<VideoFilePatch, std::string> video_file_patch_from_json(const json& v);
std::optional<std::string> check_video_file(const json& v);
std::optional<std::string> check_video(const json& v);
std::optional<std::string> check_video_file_patch(const json& v);

//! An item's videos are checked with it but never read: a whole save does not write them.
json to_json(const Project& p);
[[nodiscard]] std::expected<Project, std::string> project_from_json(const json& v);
[[nodiscard]] std::expected<ProjectPatch, std::string> project_patch_from_json(const json& v);
std::optional<std::string> check_project(const json& v);
std::optional<std::string> check_project_patch(const json& v);

json to_json(const Watermark& w);
json to_json(const ProjectWatermark& w);
json to_json(const WatermarkTemplate& w);
//! The three lists: a JSON array whose elements read as the record.
[[nodiscard]] std::expected<std::vector<Watermark>, std::string> watermarks_from_json(const json& v);
[[nodiscard]] std::expected<std::vector<ProjectWatermark>, std::string> project_watermarks_from_json(const json& v);
[[nodiscard]] std::expected<std::vector<WatermarkTemplate>, std::string> watermark_templates_from_json(const json& v);
std::optional<std::string> check_watermark_list(const json& v);
std::optional<std::string> check_project_watermark_list(const json& v);
std::optional<std::string> check_watermark_template_list(const json& v);

json to_json(const CopyTotals& t);
json to_json(const ArchiveResult& r);
json to_json(const CaseFolderEntry& e);
json to_json(const CaseStats& s);
json to_json(const CaseVideo& v);
//! {case, projects, watermarks, projectWatermarks, watermarkTemplates, notes}; the snapshot's
//! videos are used up on the way.
json to_json(CaseSnapshot&& s);

}  // namespace qm
