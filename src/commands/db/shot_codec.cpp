#include "commands/db/shot_codec.h"

#include <array>
#include <cmath>

#include "db/repo/json_fields.h"
#include "db/row_reader.h"
#include "ipc/record_reader.h"

namespace qm {

namespace {

using enum FieldKind;
using enum Presence;

constexpr std::array<FieldSpec, 19> kShotFields = {{
    {"id", Int},
    {"fileId", Int},
    {"relPath", Path},
    {"thumbRelPath", Path, Nullable},
    {"name", Text},
    {"timeSecs", Float, Nullable},
    {"voiceRelPath", Path, Nullable},
    {"voiceMs", Int, Nullable},
    {"layout", Json, Nullable},
    {"wmFixed", Json, Nullable},
    {"wmApplied", Json, Nullable},
    {"createdMs", Int},
    {"updatedMs", Int},
    {"featured", Int},
    {"focusPurpose", Text},
    {"focusNote", Text},
    {"videoName", Text},
    {"videoId", Text},
    {"logicalTime", Float},
}};

json number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

json stored(const std::optional<std::string>& text) { return text ? json_or_null(*text) : json(nullptr); }

}  // namespace

json optional_number(const std::optional<double>& v) { return v ? number(*v) : json(nullptr); }

std::optional<std::string> stored_json_text(const json& v) {
  if (v.is_null()) return std::nullopt;
  return jf::compact(v);
}

json shot_to_json(const Shot& s) {
  json o = json::object();
  auto& m = o.get_ref<json::object_t&>();
  m.emplace("id", s.id);
  m.emplace("fileId", s.file_id);
  m.emplace("relPath", s.rel_path);
  m.emplace("thumbRelPath", jf::or_null(s.thumb_rel_path));
  m.emplace("name", s.name);
  m.emplace("timeSecs", optional_number(s.time_secs));
  m.emplace("voiceRelPath", jf::or_null(s.voice_rel_path));
  m.emplace("voiceMs", jf::or_null(s.voice_ms));
  m.emplace("layout", stored(s.layout));
  m.emplace("wmFixed", stored(s.wm_fixed));
  m.emplace("wmApplied", stored(s.wm_applied));
  m.emplace("createdMs", s.created_ms);
  m.emplace("updatedMs", s.updated_ms);
  m.emplace("featured", s.featured);
  m.emplace("focusPurpose", s.focus_purpose);
  m.emplace("focusNote", s.focus_note);
  m.emplace("videoName", s.video_name);
  m.emplace("videoId", s.video_id);
  m.emplace("logicalTime", number(s.logical_time));
  return o;
}

json shots_to_json(const std::vector<Shot>& shots) {
  json out = json::array();
  auto& list = out.get_ref<json::array_t&>();
  list.reserve(shots.size());
  for (const Shot& s : shots) list.push_back(shot_to_json(s));
  return out;
}

std::expected<Shot, std::string> shot_from_json(const json& v) {
  auto o = read_record(v, "Shot", kShotFields);
  if (!o) return std::unexpected(o.error());
  using namespace jf;
  Shot s;
  s.id = integer(*o, "id");
  s.file_id = integer(*o, "fileId");
  s.rel_path = text(*o, "relPath");
  s.thumb_rel_path = opt_text(*o, "thumbRelPath");
  s.name = text(*o, "name");
  s.time_secs = opt_real(*o, "timeSecs");
  s.voice_rel_path = opt_text(*o, "voiceRelPath");
  s.voice_ms = opt_int(*o, "voiceMs");
  s.layout = stored_json_text(o->at("layout"));
  s.wm_fixed = stored_json_text(o->at("wmFixed"));
  s.wm_applied = stored_json_text(o->at("wmApplied"));
  s.created_ms = integer(*o, "createdMs");
  s.updated_ms = integer(*o, "updatedMs");
  s.featured = integer(*o, "featured");
  s.focus_purpose = text(*o, "focusPurpose");
  s.focus_note = text(*o, "focusNote");
  s.video_name = text(*o, "videoName");
  s.video_id = text(*o, "videoId");
  s.logical_time = real(*o, "logicalTime");
  return s;
}

std::optional<std::string> check_shot(const json& v) { return check_record(v, "Shot", kShotFields); }

}  // namespace qm
