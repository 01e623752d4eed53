/*
 * Ties the case's record types to the generic readers and writers in rec, which work from each
 * record's field description. For single records the check and the reader use the same field
 * table, while the list checks run the whole read and keep only its error. The snapshot writer at
 * the end builds its answer from the other to_json overloads and consumes the videos as it goes.
 */
#include "commands/db/case_codec.h"

#include <utility>

#include "commands/db/record_json.h"

namespace qm {

json to_json(const CaseInfo& c) { return rec::to_json_of(c); }
// An array is read by position and an object by key, so the order of the described fields is part
// of the wire form.
std::expected<CaseInfo, std::string> case_info_from_json(const json& v) { return rec::from_json<CaseInfo>(v); }
std::optional<std::string> check_case_info(const json& v) { return rec::check<CaseInfo>(v); }

json to_json(const CaseNote& n) { return rec::to_json_of(n); }
std::expected<CaseNote, std::string> case_note_from_json(const json& v) { return rec::from_json<CaseNote>(v); }
std::optional<std::string> check_case_note(const json& v) { return rec::check<CaseNote>(v); }

json to_json(const VideoFile& f) { return rec::to_json_of(f); }
json to_json(const Video& v) { return rec::to_json_of(v); }
std::expected<VideoFile, std::string> video_file_from_json(const json& v) { return rec::from_json<VideoFile>(v); }
std::expected<Video, std::string> video_from_json(const json& v) { return rec::from_json<Video>(v); }
std::expected<VideoFilePatch, std::string> video_file_patch_from_json(const json& v) {
  return rec::from_json<VideoFilePatch>(v);
}
std::optional<std::string> check_video_file(const json& v) { return rec::check<VideoFile>(v); }
std::optional<std::string> check_video(const json& v) { return rec::check<Video>(v); }
std::optional<std::string> check_video_file_patch(const json& v) { return rec::check<VideoFilePatch>(v); }

json to_json(const Project& p) { return rec::to_json_of(p); }
// The result's videos are the member's default whatever the page sent, so an empty list here does
// not mean that the item has none.
std::expected<Project, std::string> project_from_json(const json& v) { return rec::from_json<Project>(v); }
std::expected<ProjectPatch, std::string> project_patch_from_json(const json& v) { return rec::from_json<ProjectPatch>(v); }
std::optional<std::string> check_project(const json& v) { return rec::check<Project>(v); }
std::optional<std::string> check_project_patch(const json& v) { return rec::check<ProjectPatch>(v); }

json to_json(const Watermark& w) { return rec::to_json_of(w); }
json to_json(const ProjectWatermark& w) { return rec::to_json_of(w); }
json to_json(const WatermarkTemplate& w) { return rec::to_json_of(w); }

// Reading is all or nothing: the first element refused ends it with that element's message, and
// the elements already read are dropped. An empty array is a valid, empty list, while null is
// refused as not being a sequence.
std::expected<std::vector<Watermark>, std::string> watermarks_from_json(const json& v) {
  return rec::list_from_json<Watermark>(v);
}
std::expected<std::vector<ProjectWatermark>, std::string> project_watermarks_from_json(const json& v) {
  return rec::list_from_json<ProjectWatermark>(v);
}
std::expected<std::vector<WatermarkTemplate>, std::string> watermark_templates_from_json(const json& v) {
  return rec::list_from_json<WatermarkTemplate>(v);
}

namespace {

// Turns a reader's result into a check's answer: no value when the read succeeded, a copy of the
// message when it failed.
template <class T>
std::optional<std::string> error_of(const std::expected<T, std::string>& r) {
  // The error is wrapped in an optional so that both branches share a type; nullopt does not
  // convert to a plain string.
  return r ? std::nullopt : std::optional(r.error());
}

}  // namespace

// The list is built in full and thrown away, so a check costs as much as the read that follows it.
std::optional<std::string> check_watermark_list(const json& v) { return error_of(watermarks_from_json(v)); }
std::optional<std::string> check_project_watermark_list(const json& v) {
  return error_of(project_watermarks_from_json(v));
}
std::optional<std::string> check_watermark_template_list(const json& v) {
  return error_of(watermark_templates_from_json(v));
}

// The answers of commands on case folders.

json to_json(const CopyTotals& t) { return rec::to_json_of(t); }
json to_json(const ArchiveResult& r) { return rec::to_json_of(r); }
json to_json(const CaseFolderEntry& e) { return rec::to_json_of(e); }
json to_json(const CaseStats& s) { return rec::to_json_of(s); }
json to_json(const CaseVideo& v) { return rec::to_json_of(v); }

// Takes an rvalue because the snapshot is not whole afterwards: its projects remain, but with
// empty videos.
json to_json(CaseSnapshot&& s) {
  // Overload resolution picks the to_json of each element type; order is kept and an empty list
  // gives [], not null.
  const auto list = [](const auto& items) {
    json a = json::array();
    for (const auto& i : items) a.push_back(to_json(i));
    return a;
  };
  // An evidence item's videos are let go as soon as they are written out, so that a large
  // case reuses that memory for its answer instead of growing by both at once.
  json projects = json::array();
  for (auto& p : s.projects) {
    projects.push_back(to_json(p));
    // Swapping with a temporary gives the buffer back, where clear() would keep its capacity. It
    // must come after to_json(p), which still reads the videos.
    std::vector<Video>().swap(p.videos);
  }
  json o = json::object();
  // get_ref throws unless o already holds an object, which is why o is set first. Emplacing into
  // the object itself lets the finished projects array be moved in, not copied.
  auto& m = o.get_ref<json::object_t&>();
  m.emplace("case", to_json(s.info));
  m.emplace("projects", std::move(projects));
  m.emplace("watermarks", list(s.watermarks));
  m.emplace("projectWatermarks", list(s.project_watermarks));
  m.emplace("watermarkTemplates", list(s.watermark_templates));
  m.emplace("notes", list(s.notes));
  return o;
}

}  // namespace qm
