// Prints, as one JSON object, what the page's types are checked against (page_records.mjs):
// "records": each described record's fields in order (key, kind, presence, ifSet), and
// "commands": each command's arguments (key, optional, and the record an argument carries).
#include <iostream>
#include <string>
#include <utility>

#include "commands/db/case_codec.h"
#include "commands/db/record_json.h"
#include "commands/db/review_commands.h"
#include "commands/db/shot_codec.h"
#include "db/repo/shot_note_repo.h"
#include "ipc/command.h"

namespace {

using qm::json;

template <class R>
json fields_of() {
  json out = json::array();
  for (const auto& s : qm::rec::kSpecs<R>) {
    static constexpr const char* kKinds[] = {"Text", "Path", "Int", "Float", "Bool", "Json", "List"};
    static constexpr const char* kPresences[] = {"Required", "Nullable", "Defaulted"};
    out.push_back({{"key", std::string(s.key)},
                   {"kind", kKinds[static_cast<int>(s.kind)]},
                   {"presence", kPresences[static_cast<int>(s.presence)]},
                   {"ifSet", false}});
  }
  size_t i = 0;
  qm::rec::for_each_field<R>([&](const auto& f) { out[i++]["ifSet"] = f.has(qm::rec::kIfSet); });
  return out;
}

template <class... R>
json records_of() {
  json out = json::object();
  ((out[std::string(qm::rec::Record<R>::name)] = fields_of<R>()), ...);
  return out;
}

// The record an argument check reads, by the check's address.
const std::pair<qm::RecordCheck, const char*> kArgRecords[] = {
    {qm::check_case_info, "CaseInfo"},
    {qm::check_case_note, "CaseNote"},
    {qm::check_project, "Project"},
    {qm::check_project_patch, "ProjectPatch"},
    {qm::check_video, "Video"},
    {qm::check_video_file_patch, "VideoFilePatch"},
    {qm::check_shot, "Shot"},
    {qm::check_shot_note_input, "ShotNoteInput"},
    {qm::check_watermark_list, "Watermark[]"},
    {qm::check_project_watermark_list, "ProjectWatermark[]"},
    {qm::check_watermark_template_list, "WatermarkTemplate[]"},
};

}  // namespace

int main() {
  using namespace qm;
  json out = json::object();
  out["records"] = records_of<CaseInfo, CaseNote, VideoFile, Video, VideoFilePatch, Project, ProjectPatch, Watermark,
                              ProjectWatermark, WatermarkTemplate, Shot, ShotNote, ShotNoteInput>();
  json commands = json::object();
  for (const auto& row : command_table()) {
    json args = json::array();
    for (const auto& a : row.args) {
      json arg = {{"key", std::string(a.key)}, {"optional", a.optional}};
      for (const auto& [check, name] : kArgRecords) {
        if (a.check == check) arg["record"] = name;
      }
      args.push_back(std::move(arg));
    }
    commands[std::string(row.name)] = std::move(args);
  }
  out["commands"] = std::move(commands);
  std::cout << out.dump(1) << '\n';
  return 0;
}
