#include "commands/db/case_codec.h"

#include <array>
#include <span>
#include <utility>

#include "db/repo/json_fields.h"
#include "ipc/record_reader.h"

namespace qm {

namespace {

using enum FieldKind;
using enum Presence;

constexpr std::array<FieldSpec, 22> kCaseInfoFields = {{
    {"id", Text},
    {"name", Text},
    {"alias", Text},
    {"caseNumber", Text},
    {"caseNumber2", Text},
    {"caseType", Text},
    {"lawFirm", Text},
    {"lawyer", Text},
    {"opposingParty", Text},
    {"applicant", Text},
    {"applicantRole", Text},
    {"thirdParty", Text},
    {"court", Text},
    {"amount", Text},
    {"status", Text},
    {"openedAt", Text},
    {"closedAt", Text},
    {"remark", Text},
    {"copyVideosToCase", Bool},
    {"lastActiveProjectId", Text, Nullable},
    {"createdMs", Int},
    {"updatedMs", Int},
}};

constexpr std::array<FieldSpec, 9> kNoteFields = {{
    {"id", Int},
    {"caseId", Text},
    {"noteDate", Text},
    {"author", Text},
    {"content", Text},
    {"createdMs", Int},
    {"updatedMs", Int},
    {"type", Text, Nullable},
    {"done", Bool, Nullable},
}};

// The array form carries the seven stored fields only.
constexpr std::span<const FieldSpec> kNoteArrayFields(kNoteFields.data(), 7);

constexpr std::array<FieldSpec, 25> kVideoFileFields = {{
    {"id", Int},
    {"videoId", Text},
    {"seqIndex", Int},
    {"fileName", Text},
    {"originFilepath", Path},
    {"inCaseFileName", Path},
    {"sizeBytes", Int, Nullable},
    {"hash", Text},
    {"hashMs", Int, Nullable},
    {"creationTime", Text},
    {"modifiedMs", Int, Nullable},
    {"fileCreatedMs", Int, Nullable},
    {"location", Text},
    {"embeddedLocation", Text},
    {"duration", Float, Nullable},
    {"bitrate", Float, Nullable},
    {"width", Int, Nullable},
    {"height", Int, Nullable},
    {"codec", Text},
    {"container", Text},
    {"suggestedProcessing", Text},
    {"actualProcessing", Text},
    {"transcodedPath", Path},
    {"transcodedMs", Int, Nullable},
    {"createdMs", Int},
}};

constexpr std::array<FieldSpec, 12> kVideoFields = {{
    {"id", Text},
    {"projectId", Text},
    {"kind", Text, Defaulted},
    {"sortSeq", Int},
    {"name", Text},
    {"meaning", Text},
    {"aspectRatio", Text},
    {"resolution", Text},
    {"position", Float},
    {"done", Bool},
    {"addedMs", Int},
    {"files", List, Required, check_video_file},
}};

constexpr std::array<FieldSpec, 20> kVideoPatchFields = {{
    {"sizeBytes", Int, Nullable},
    {"hash", Text, Nullable},
    {"hashMs", Int, Nullable},
    {"creationTime", Text, Nullable},
    {"modifiedMs", Int, Nullable},
    {"fileCreatedMs", Int, Nullable},
    {"location", Text, Nullable},
    {"embeddedLocation", Text, Nullable},
    {"duration", Float, Nullable},
    {"bitrate", Float, Nullable},
    {"width", Int, Nullable},
    {"height", Int, Nullable},
    {"codec", Text, Nullable},
    {"container", Text, Nullable},
    {"suggestedProcessing", Text, Nullable},
    {"actualProcessing", Text, Nullable},
    {"originFilepath", Path, Nullable},
    {"inCaseFileName", Path, Nullable},
    {"transcodedPath", Path, Nullable},
    {"transcodedMs", Int, Nullable},
}};

VideoFile file_from_checked(const json& o) {
  using namespace jf;
  VideoFile f;
  f.id = integer(o, "id");
  f.video_id = text(o, "videoId");
  f.seq_index = integer(o, "seqIndex");
  f.file_name = text(o, "fileName");
  f.origin_filepath = text(o, "originFilepath");
  f.in_case_file_name = text(o, "inCaseFileName");
  f.size_bytes = opt_int(o, "sizeBytes");
  f.hash = text(o, "hash");
  f.hash_ms = opt_int(o, "hashMs");
  f.creation_time = text(o, "creationTime");
  f.modified_ms = opt_int(o, "modifiedMs");
  f.file_created_ms = opt_int(o, "fileCreatedMs");
  f.location = text(o, "location");
  f.embedded_location = text(o, "embeddedLocation");
  f.duration = opt_real(o, "duration");
  f.bitrate = opt_real(o, "bitrate");
  f.width = opt_int(o, "width");
  f.height = opt_int(o, "height");
  f.codec = text(o, "codec");
  f.container = text(o, "container");
  f.suggested_processing = text(o, "suggestedProcessing");
  f.actual_processing = text(o, "actualProcessing");
  f.transcoded_path = text(o, "transcodedPath");
  f.transcoded_ms = opt_int(o, "transcodedMs");
  f.created_ms = integer(o, "createdMs");
  return f;
}

constexpr std::array<FieldSpec, 16> kProjectFields = {{
    {"id", Text},
    {"caseId", Text},
    {"name", Text},
    {"currentVideoId", Text},
    {"workDir", Path},
    {"screenshotDir", Path},
    {"outDir", Path},
    {"scaleCounter", Int},
    {"videoSort", Json},
    {"setting", Json},
    {"annotate", Json},
    {"dedup", Json},
    {"remark", Text},
    {"createdMs", Int},
    {"updatedMs", Int},
    {"videos", List, Required, check_video},
}};

constexpr std::array<FieldSpec, 11> kProjectPatchFields = {{
    {"name", Text, Nullable},
    {"currentVideoId", Text, Nullable},
    {"workDir", Path, Nullable},
    {"screenshotDir", Path, Nullable},
    {"outDir", Path, Nullable},
    {"scaleCounter", Int, Nullable},
    {"videoSort", Json, Nullable},
    {"setting", Json, Nullable},
    {"annotate", Json, Nullable},
    {"dedup", Json, Nullable},
    {"remark", Text, Nullable},
}};

std::optional<json> opt_json(const json& o, const char* k) {
  const auto& v = o.at(k);
  return v.is_null() ? std::nullopt : std::optional(v);
}

constexpr std::array<FieldSpec, 16> kWatermarkFields = {{
    {"id", Int},          {"caseId", Text},     {"label", Text},   {"template", Text},
    {"enabled", Bool},    {"position", Text},   {"x", Float, Nullable}, {"y", Float, Nullable},
    {"scale", Float},     {"rotation", Float},  {"fontSize", Int}, {"fontEffect", Json},
    {"opacity", Float},   {"bgEnabled", Bool},  {"sortSeq", Int},  {"createdMs", Int},
}};

constexpr std::array<FieldSpec, 13> kOverrideFields = {{
    {"projectId", Text},
    {"watermarkId", Int},
    {"visible", Bool, Nullable},
    {"position", Text, Nullable},
    {"x", Float, Nullable},
    {"y", Float, Nullable},
    {"scale", Float, Nullable},
    {"rotation", Float, Nullable},
    {"fontSize", Int, Nullable},
    {"fontEffect", Json, Nullable},
    {"opacity", Float, Nullable},
    {"bgEnabled", Bool, Nullable},
    {"updatedMs", Int},
}};

constexpr std::array<FieldSpec, 14> kTemplateFields = {{
    {"id", Int},         {"projectId", Text}, {"label", Text},   {"text", Text},
    {"position", Text},  {"x", Float, Nullable}, {"y", Float, Nullable}, {"scale", Float},
    {"rotation", Float}, {"fontSize", Int},   {"fontEffect", Json}, {"opacity", Float},
    {"sortSeq", Int},    {"createdMs", Int},
}};

// The place and look that a watermark and a template share.
template <class T>
void read_look(const json& o, T& w) {
  using namespace jf;
  w.position = text(o, "position");
  w.x = opt_real(o, "x");
  w.y = opt_real(o, "y");
  w.scale = real(o, "scale");
  w.rotation = real(o, "rotation");
  w.font_size = integer(o, "fontSize");
  w.font_effect = o.at("fontEffect");
  w.opacity = real(o, "opacity");
}

Watermark watermark_of(const json& o) {
  using namespace jf;
  Watermark w;
  w.id = integer(o, "id");
  w.case_id = text(o, "caseId");
  w.label = text(o, "label");
  w.template_text = text(o, "template");
  w.enabled = flag(o, "enabled");
  read_look(o, w);
  w.bg_enabled = flag(o, "bgEnabled");
  w.sort_seq = integer(o, "sortSeq");
  w.created_ms = integer(o, "createdMs");
  return w;
}

ProjectWatermark override_of(const json& o) {
  using namespace jf;
  ProjectWatermark w;
  w.project_id = text(o, "projectId");
  w.watermark_id = integer(o, "watermarkId");
  w.visible = opt_flag(o, "visible");
  w.position = opt_text(o, "position");
  w.x = opt_real(o, "x");
  w.y = opt_real(o, "y");
  w.scale = opt_real(o, "scale");
  w.rotation = opt_real(o, "rotation");
  w.font_size = opt_int(o, "fontSize");
  w.font_effect = o.at("fontEffect");
  w.opacity = opt_real(o, "opacity");
  w.bg_enabled = opt_flag(o, "bgEnabled");
  w.updated_ms = integer(o, "updatedMs");
  return w;
}

WatermarkTemplate template_of(const json& o) {
  using namespace jf;
  WatermarkTemplate w;
  w.id = integer(o, "id");
  w.project_id = text(o, "projectId");
  w.label = text(o, "label");
  w.text = text(o, "text");
  read_look(o, w);
  w.sort_seq = integer(o, "sortSeq");
  w.created_ms = integer(o, "createdMs");
  return w;
}

template <class T, size_t N>
[[nodiscard]] std::expected<std::vector<T>, std::string> read_list(const json& v, std::string_view name,
                                                     const std::array<FieldSpec, N>& fields, T (*of)(const json&)) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto o = read_record(item, name, fields);
    if (!o) return std::unexpected(o.error());
    out.push_back(of(*o));
  }
  return out;
}

template <class T>
std::optional<std::string> error_of(const std::expected<T, std::string>& r) {
  return r ? std::nullopt : std::optional(r.error());
}

}  // namespace

json to_json(const CaseInfo& c) {
  json o = json::object();
  // The first fields are the texts, in the order of kCaseInfoTexts.
  for (size_t i = 0; i < kCaseInfoTexts.size(); ++i) o[std::string(kCaseInfoFields[i].key)] = c.*kCaseInfoTexts[i];
  o["copyVideosToCase"] = c.copy_videos_to_case;
  o["lastActiveProjectId"] = jf::or_null(c.last_active_project_id);
  o["createdMs"] = c.created_ms;
  o["updatedMs"] = c.updated_ms;
  return o;
}

std::expected<CaseInfo, std::string> case_info_from_json(const json& v) {
  auto o = read_record(v, "CaseInfo", kCaseInfoFields);
  if (!o) return std::unexpected(o.error());
  CaseInfo c;
  for (size_t i = 0; i < kCaseInfoTexts.size(); ++i) {
    c.*kCaseInfoTexts[i] = o->at(std::string(kCaseInfoFields[i].key)).get<std::string>();
  }
  c.copy_videos_to_case = jf::flag(*o, "copyVideosToCase");
  c.last_active_project_id = jf::opt_text(*o, "lastActiveProjectId");
  c.created_ms = jf::integer(*o, "createdMs");
  c.updated_ms = jf::integer(*o, "updatedMs");
  return c;
}

std::optional<std::string> check_case_info(const json& v) { return check_record(v, "CaseInfo", kCaseInfoFields); }

json to_json(const CaseNote& n) {
  json o{{"id", n.id},           {"caseId", n.case_id},         {"noteDate", n.note_date}, {"author", n.author},
         {"content", n.content}, {"createdMs", n.created_ms}, {"updatedMs", n.updated_ms}};
  if (n.type) o["type"] = *n.type;
  if (n.done) o["done"] = *n.done;
  return o;
}

std::expected<CaseNote, std::string> case_note_from_json(const json& v) {
  auto o = read_record(v, "CaseNote", v.is_array() ? kNoteArrayFields : std::span<const FieldSpec>(kNoteFields));
  if (!o) return std::unexpected(o.error());
  using namespace jf;
  CaseNote n;
  n.id = integer(*o, "id");
  n.case_id = text(*o, "caseId");
  n.note_date = text(*o, "noteDate");
  n.author = text(*o, "author");
  n.content = text(*o, "content");
  n.created_ms = integer(*o, "createdMs");
  n.updated_ms = integer(*o, "updatedMs");
  if (o->contains("type")) n.type = opt_text(*o, "type");
  if (o->contains("done")) n.done = opt_flag(*o, "done");
  return n;
}

std::optional<std::string> check_case_note(const json& v) { return error_of(case_note_from_json(v)); }

// Objects are filled member by member: an initializer list would first build a small array
// per member, which for the thousands of files of a large case costs more than the rest.
json to_json(const VideoFile& f) {
  using jf::or_null;
  json o = json::object();
  auto& m = o.get_ref<json::object_t&>();
  m.emplace("id", f.id);
  m.emplace("videoId", f.video_id);
  m.emplace("seqIndex", f.seq_index);
  m.emplace("fileName", f.file_name);
  m.emplace("originFilepath", f.origin_filepath);
  m.emplace("inCaseFileName", f.in_case_file_name);
  m.emplace("sizeBytes", or_null(f.size_bytes));
  m.emplace("hash", f.hash);
  m.emplace("hashMs", or_null(f.hash_ms));
  m.emplace("creationTime", f.creation_time);
  m.emplace("modifiedMs", or_null(f.modified_ms));
  m.emplace("fileCreatedMs", or_null(f.file_created_ms));
  m.emplace("location", f.location);
  m.emplace("embeddedLocation", f.embedded_location);
  m.emplace("duration", or_null(f.duration));
  m.emplace("bitrate", or_null(f.bitrate));
  m.emplace("width", or_null(f.width));
  m.emplace("height", or_null(f.height));
  m.emplace("codec", f.codec);
  m.emplace("container", f.container);
  m.emplace("suggestedProcessing", f.suggested_processing);
  m.emplace("actualProcessing", f.actual_processing);
  m.emplace("transcodedPath", f.transcoded_path);
  m.emplace("transcodedMs", or_null(f.transcoded_ms));
  m.emplace("createdMs", f.created_ms);
  return o;
}

json to_json(const Video& v) {
  json files = json::array();
  auto& list = files.get_ref<json::array_t&>();
  list.reserve(v.files.size());
  for (const auto& f : v.files) list.push_back(to_json(f));
  json o = json::object();
  auto& m = o.get_ref<json::object_t&>();
  m.emplace("id", v.id);
  m.emplace("projectId", v.project_id);
  m.emplace("kind", v.kind);
  m.emplace("sortSeq", v.sort_seq);
  m.emplace("name", v.name);
  m.emplace("meaning", v.meaning);
  m.emplace("aspectRatio", v.aspect_ratio);
  m.emplace("resolution", v.resolution);
  m.emplace("position", v.position);
  m.emplace("done", v.done);
  m.emplace("addedMs", v.added_ms);
  m.emplace("files", std::move(files));
  return o;
}

std::expected<VideoFile, std::string> video_file_from_json(const json& v) {
  auto o = read_record(v, "VideoFile", kVideoFileFields);
  if (!o) return std::unexpected(o.error());
  return file_from_checked(*o);
}

std::expected<Video, std::string> video_from_json(const json& v) {
  auto o = read_record(v, "Video", kVideoFields);
  if (!o) return std::unexpected(o.error());
  using namespace jf;
  Video out;
  out.id = text(*o, "id");
  out.project_id = text(*o, "projectId");
  out.kind = opt_text(*o, "kind").value_or("video");
  out.sort_seq = integer(*o, "sortSeq");
  out.name = text(*o, "name");
  out.meaning = text(*o, "meaning");
  out.aspect_ratio = text(*o, "aspectRatio");
  out.resolution = text(*o, "resolution");
  out.position = real(*o, "position");
  out.done = flag(*o, "done");
  out.added_ms = integer(*o, "addedMs");
  for (const auto& f : o->at("files")) {
    // Elements were checked above; a refusal here would be a reader fault.
    out.files.push_back(file_from_checked(*read_record(f, "VideoFile", kVideoFileFields)));
  }
  return out;
}

std::expected<VideoFilePatch, std::string> video_file_patch_from_json(const json& v) {
  auto o = read_record(v, "VideoFilePatch", kVideoPatchFields);
  if (!o) return std::unexpected(o.error());
  using namespace jf;
  VideoFilePatch p;
  p.size_bytes = opt_int(*o, "sizeBytes");
  p.hash = opt_text(*o, "hash");
  p.hash_ms = opt_int(*o, "hashMs");
  p.creation_time = opt_text(*o, "creationTime");
  p.modified_ms = opt_int(*o, "modifiedMs");
  p.file_created_ms = opt_int(*o, "fileCreatedMs");
  p.location = opt_text(*o, "location");
  p.embedded_location = opt_text(*o, "embeddedLocation");
  p.duration = opt_real(*o, "duration");
  p.bitrate = opt_real(*o, "bitrate");
  p.width = opt_int(*o, "width");
  p.height = opt_int(*o, "height");
  p.codec = opt_text(*o, "codec");
  p.container = opt_text(*o, "container");
  p.suggested_processing = opt_text(*o, "suggestedProcessing");
  p.actual_processing = opt_text(*o, "actualProcessing");
  p.origin_filepath = opt_text(*o, "originFilepath");
  p.in_case_file_name = opt_text(*o, "inCaseFileName");
  p.transcoded_path = opt_text(*o, "transcodedPath");
  p.transcoded_ms = opt_int(*o, "transcodedMs");
  return p;
}

std::optional<std::string> check_video_file(const json& v) { return check_record(v, "VideoFile", kVideoFileFields); }

std::optional<std::string> check_video(const json& v) { return check_record(v, "Video", kVideoFields); }

std::optional<std::string> check_video_file_patch(const json& v) { return check_record(v, "VideoFilePatch", kVideoPatchFields); }

json to_json(const Project& p) {
  json videos = json::array();
  auto& list = videos.get_ref<json::array_t&>();
  list.reserve(p.videos.size());
  for (const auto& v : p.videos) list.push_back(to_json(v));
  json o = json::object();
  auto& m = o.get_ref<json::object_t&>();
  m.emplace("id", p.id);
  m.emplace("caseId", p.case_id);
  m.emplace("name", p.name);
  m.emplace("currentVideoId", p.current_video_id);
  m.emplace("workDir", p.work_dir);
  m.emplace("screenshotDir", p.screenshot_dir);
  m.emplace("outDir", p.out_dir);
  m.emplace("scaleCounter", p.scale_counter);
  m.emplace("videoSort", json(p.video_sort));
  m.emplace("setting", json(p.setting));
  m.emplace("annotate", json(p.annotate));
  m.emplace("dedup", json(p.dedup));
  m.emplace("remark", p.remark);
  m.emplace("createdMs", p.created_ms);
  m.emplace("updatedMs", p.updated_ms);
  m.emplace("videos", std::move(videos));
  return o;
}

std::expected<Project, std::string> project_from_json(const json& v) {
  auto o = read_record(v, "Project", kProjectFields);
  if (!o) return std::unexpected(o.error());
  using namespace jf;
  Project p;
  p.id = text(*o, "id");
  p.case_id = text(*o, "caseId");
  p.name = text(*o, "name");
  p.current_video_id = text(*o, "currentVideoId");
  p.work_dir = text(*o, "workDir");
  p.screenshot_dir = text(*o, "screenshotDir");
  p.out_dir = text(*o, "outDir");
  p.scale_counter = integer(*o, "scaleCounter");
  p.video_sort = o->at("videoSort");
  p.setting = o->at("setting");
  p.annotate = o->at("annotate");
  p.dedup = o->at("dedup");
  p.remark = text(*o, "remark");
  p.created_ms = integer(*o, "createdMs");
  p.updated_ms = integer(*o, "updatedMs");
  // The videos were checked with the record; a whole save never writes them.
  return p;
}

std::expected<ProjectPatch, std::string> project_patch_from_json(const json& v) {
  auto o = read_record(v, "ProjectPatch", kProjectPatchFields);
  if (!o) return std::unexpected(o.error());
  using namespace jf;
  ProjectPatch p;
  p.name = opt_text(*o, "name");
  p.current_video_id = opt_text(*o, "currentVideoId");
  p.work_dir = opt_text(*o, "workDir");
  p.screenshot_dir = opt_text(*o, "screenshotDir");
  p.out_dir = opt_text(*o, "outDir");
  p.scale_counter = opt_int(*o, "scaleCounter");
  p.video_sort = opt_json(*o, "videoSort");
  p.setting = opt_json(*o, "setting");
  p.annotate = opt_json(*o, "annotate");
  p.dedup = opt_json(*o, "dedup");
  p.remark = opt_text(*o, "remark");
  return p;
}

std::optional<std::string> check_project(const json& v) { return check_record(v, "Project", kProjectFields); }

std::optional<std::string> check_project_patch(const json& v) { return check_record(v, "ProjectPatch", kProjectPatchFields); }

json to_json(const Watermark& w) {
  using jf::or_null;
  return json{{"id", w.id},           {"caseId", w.case_id},     {"label", w.label},
              {"template", w.template_text}, {"enabled", w.enabled}, {"position", w.position},
              {"x", or_null(w.x)},    {"y", or_null(w.y)},       {"scale", w.scale},
              {"rotation", w.rotation}, {"fontSize", w.font_size}, {"fontEffect", w.font_effect},
              {"opacity", w.opacity}, {"bgEnabled", w.bg_enabled}, {"sortSeq", w.sort_seq},
              {"createdMs", w.created_ms}};
}

json to_json(const ProjectWatermark& w) {
  using jf::or_null;
  return json{{"projectId", w.project_id}, {"watermarkId", w.watermark_id}, {"visible", or_null(w.visible)},
              {"position", or_null(w.position)}, {"x", or_null(w.x)},       {"y", or_null(w.y)},
              {"scale", or_null(w.scale)},  {"rotation", or_null(w.rotation)}, {"fontSize", or_null(w.font_size)},
              {"fontEffect", w.font_effect}, {"opacity", or_null(w.opacity)}, {"bgEnabled", or_null(w.bg_enabled)},
              {"updatedMs", w.updated_ms}};
}

json to_json(const WatermarkTemplate& w) {
  using jf::or_null;
  return json{{"id", w.id},         {"projectId", w.project_id}, {"label", w.label},
              {"text", w.text},     {"position", w.position},    {"x", or_null(w.x)},
              {"y", or_null(w.y)},  {"scale", w.scale},          {"rotation", w.rotation},
              {"fontSize", w.font_size}, {"fontEffect", w.font_effect}, {"opacity", w.opacity},
              {"sortSeq", w.sort_seq}, {"createdMs", w.created_ms}};
}

std::expected<std::vector<Watermark>, std::string> watermarks_from_json(const json& v) {
  return read_list(v, "Watermark", kWatermarkFields, watermark_of);
}
std::expected<std::vector<ProjectWatermark>, std::string> project_watermarks_from_json(const json& v) {
  return read_list(v, "ProjectWatermark", kOverrideFields, override_of);
}
std::expected<std::vector<WatermarkTemplate>, std::string> watermark_templates_from_json(const json& v) {
  return read_list(v, "WatermarkTemplate", kTemplateFields, template_of);
}
std::optional<std::string> check_watermark_list(const json& v) { return error_of(watermarks_from_json(v)); }
std::optional<std::string> check_project_watermark_list(const json& v) {
  return error_of(project_watermarks_from_json(v));
}
std::optional<std::string> check_watermark_template_list(const json& v) {
  return error_of(watermark_templates_from_json(v));
}

// The answers of commands on case folders.

json to_json(const CopyTotals& t) { return json{{"files", t.files}, {"bytes", t.bytes}}; }

json to_json(const ArchiveResult& r) {
  return json{{"videoCount", r.video_count}, {"videoBytes", r.video_bytes}, {"removedSource", r.removed_source}};
}

json to_json(const CaseFolderEntry& e) {
  return json{{"dir", e.dir}, {"name", e.name}, {"createdMs", e.created_ms}};
}

json to_json(const CaseStats& s) {
  return json{{"videos", s.videos}, {"shots", s.shots}, {"tags", s.tags}, {"exports", s.exports}};
}

json to_json(const CaseVideo& v) { return json{{"srcPath", v.src_path}, {"name", v.name}}; }

json to_json(CaseSnapshot&& s) {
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
    std::vector<Video>().swap(p.videos);
  }
  json o = json::object();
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
