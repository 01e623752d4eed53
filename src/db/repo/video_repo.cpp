#include "db/repo/video_repo.h"

#include <sys/stat.h>

#include <array>

#include "db/repo/json_fields.h"
#include "db/row_reader.h"
#include "ipc/record_reader.h"
#include "platform/paths.h"
#include "platform/fs.h"

namespace qm {

namespace {

using enum FieldKind;
using enum Presence;

constexpr std::array<FieldSpec, 25> kFileFields = {{
    {"id", Int},
    {"videoId", Text},
    {"seqIndex", Int},
    {"fileName", Text},
    {"originFilepath", Text},
    {"inCaseFileName", Text},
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
    {"transcodedPath", Text},
    {"transcodedMs", Int, Nullable},
    {"createdMs", Int},
}};

std::optional<std::string> check_video_file(const json& v) {
  auto r = read_record(v, "VideoFile", kFileFields);
  if (!r) return r.error();
  return std::nullopt;
}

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

constexpr std::array<FieldSpec, 20> kPatchFields = {{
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
    {"originFilepath", Text, Nullable},
    {"inCaseFileName", Text, Nullable},
    {"transcodedPath", Text, Nullable},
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

bool is_blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\v\f") == std::string::npos; }

}  // namespace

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
  auto o = read_record(v, "VideoFile", kFileFields);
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
    out.files.push_back(file_from_checked(*read_record(f, "VideoFile", kFileFields)));
  }
  return out;
}

std::expected<VideoFilePatch, std::string> video_file_patch_from_json(const json& v) {
  auto o = read_record(v, "VideoFilePatch", kPatchFields);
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

std::optional<std::string> check_video(const json& v) {
  auto r = read_record(v, "Video", kVideoFields);
  if (!r) return r.error();
  return std::nullopt;
}

std::optional<std::string> check_video_file_patch(const json& v) {
  auto r = read_record(v, "VideoFilePatch", kPatchFields);
  if (!r) return r.error();
  return std::nullopt;
}

std::expected<Video, std::string> video_from_row(const Stmt& st) {
  RowReader r(st);
  Video v;
  v.id = r.text(0);
  v.project_id = r.text(1);
  v.kind = r.text(2);
  v.sort_seq = r.integer(3);
  v.name = r.text(4);
  v.meaning = r.text(5);
  v.aspect_ratio = r.text(6);
  v.resolution = r.text(7);
  v.position = r.real(8);
  v.done = r.flag(9);
  v.added_ms = r.integer(10);
  if (r.error()) return std::unexpected(*r.error());
  return v;
}

std::expected<VideoFile, std::string> video_file_from_row(const Stmt& st) {
  RowReader r(st);
  VideoFile f;
  f.id = r.integer(0);
  f.video_id = r.text(1);
  f.seq_index = r.integer(2);
  f.file_name = r.text(3);
  f.size_bytes = r.opt_int(4);
  f.hash = r.text(5);
  f.hash_ms = r.opt_int(6);
  f.creation_time = r.text(7);
  f.file_created_ms = r.opt_int(8);
  f.location = r.text(9);
  f.embedded_location = r.text(10);
  f.duration = r.opt_real(11);
  f.bitrate = r.opt_real(12);
  f.width = r.opt_int(13);
  f.height = r.opt_int(14);
  f.codec = r.text(15);
  f.container = r.text(16);
  f.suggested_processing = r.text(17);
  f.actual_processing = r.text(18);
  f.origin_filepath = r.text(19);
  f.in_case_file_name = r.text(20);
  f.created_ms = r.integer(21);
  f.modified_ms = r.opt_int(22);
  f.transcoded_path = r.text(23);
  f.transcoded_ms = r.opt_int(24);
  if (r.error()) return std::unexpected(*r.error());
  return f;
}

namespace {

constexpr const char* kFilesOfVideo =
    "SELECT id,video_id,seq_index,file_name,size_bytes,hash,hash_ms,creation_time,file_created_ms,location,"
    "embedded_location,duration,bitrate,width,height,codec,container,suggested_processing,actual_processing,"
    "origin_filepath,in_case_file_name,created_ms,modified_ms,transcoded_path,transcoded_ms "
    "FROM video_files WHERE video_id=?1 ORDER BY seq_index";

// Runs the prepared files statement for one video.
[[nodiscard]] DbResult load_files(Stmt& st, Video& v) {
  st.reset();
  st.bind(1, v.id);
  return st.each([&](Stmt&) -> DbResult {
    auto f = video_file_from_row(st);
    if (!f) return std::unexpected(f.error());
    v.files.push_back(std::move(*f));
    return {};
  });
}

}  // namespace

std::expected<std::vector<Video>, std::string> load_project_videos(Sqlite& db, const std::string& project_id) {
  std::vector<Video> videos;
  {
    auto st = db.prepare(
        "SELECT id,project_id,COALESCE(kind,'video'),sort_seq,name,meaning,aspect_ratio,resolution,position,done,"
        "added_ms FROM videos WHERE project_id=?1 ORDER BY sort_seq");
    if (!st) return std::unexpected(st.error());
    st->bind(1, project_id);
    auto done = st->each([&](Stmt&) -> DbResult {
      auto v = video_from_row(*st);
      if (!v) return std::unexpected(v.error());
      videos.push_back(std::move(*v));
      return {};
    });
    if (!done) return std::unexpected(done.error());
  }
  if (videos.empty()) return videos;
  auto files = db.prepare(kFilesOfVideo);
  if (!files) return std::unexpected(files.error());
  for (auto& v : videos) {
    if (auto r = load_files(*files, v); !r) return std::unexpected(r.error());
  }
  return videos;
}

std::expected<std::optional<Video>, std::string> load_video(Sqlite& db, const std::string& video_id) {
  std::optional<Video> video;
  {
    auto st = db.prepare(
      "SELECT id,project_id,COALESCE(kind,'video'),sort_seq,name,meaning,aspect_ratio,resolution,position,done,"
      "added_ms FROM videos WHERE id=?1");
    if (!st) return std::unexpected(st.error());
    st->bind(1, video_id);
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<Video>();
    auto v = video_from_row(*st);
    if (!v) return std::unexpected(v.error());
    video = std::move(*v);
  }
  auto files = db.prepare(kFilesOfVideo);
  if (!files) return std::unexpected(files.error());
  if (auto r = load_files(*files, *video); !r) return std::unexpected(r.error());
  return video;
}

std::expected<int64_t, std::string> video_file_count(Sqlite& db, const std::string& video_id) {
  auto st = db.prepare("SELECT COUNT(*) FROM video_files WHERE video_id=?1");
  if (!st) return std::unexpected(st.error());
  st->bind(1, video_id);
  auto row = st->step();
  if (!row) return std::unexpected(row.error());
  return st->get_int(0);
}

std::string effective_video_path(const std::string& case_dir, const std::string& origin_filepath,
                                 const std::string& in_case_file_name, bool copies) {
  if (copies && !is_blank(in_case_file_name)) {
    return to_valid_utf8(join_path(join_path(case_dir, "videos"), in_case_file_name));
  }
  return origin_filepath;
}

std::string originals_dir(const std::string& case_dir) {
  std::string videos = join_path(case_dir, "videos");
  if (is_dir(videos)) return videos;
  std::string legacy = join_path(case_dir, "原始视频");
  if (is_dir(legacy)) return legacy;
  return videos;
}

}  // namespace qm
