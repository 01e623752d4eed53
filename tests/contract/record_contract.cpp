// Prints, as one JSON object, what the page's types are checked against (page_records.mjs):
// "records": each described record's fields in order (key, kind, presence, ifSet),
// "commands": each command's arguments (key, optional, and the record an argument carries), and
// "answers": what each command answers where its row says (type, list, nullable).
#include <iostream>
#include <string>
#include <utility>

#include "commands/compress/answer.h"
#include "commands/db/annotation_doc.h"
#include "commands/db/case_codec.h"
#include "commands/db/record_json.h"
#include "commands/db/review_commands.h"
#include "commands/db/shot_codec.h"
#include "commands/db/shot_meta.h"
#include "commands/dedup/compare.h"
#include "commands/dedup/folder_scan.h"
#include "commands/docx/docx_answers.h"
#include "commands/files/generated_files.h"
#include "commands/files/image_commands.h"
#include "commands/history/history_commands.h"
#include "commands/history/history_records.h"
#include "commands/screenshot/capture.h"
#include "commands/video/frame.h"
#include "commands/video/hash_command.h"
#include "commands/video/playback.h"
#include "commands/video/video_meta.h"
#include "db/case_copy.h"
#include "db/case_library.h"
#include "db/case_stats.h"
#include "db/case_videos.h"
#include "db/repo/shot_note_repo.h"
#include "db/repo/shot_repo.h"
#include "db/repo/shot_tag_links.h"
#include "db/repo/tag_repo.h"
#include "ipc/command.h"

namespace {

using qm::json;

// Builds the list in two passes: the specs give key, kind and presence, then the field
// descriptions give the ifSet flag. The result keeps the order of the specs.
template <class R>
json fields_of() {
  json out = json::array();
  for (const auto& s : qm::rec::kSpecs<R>) {
    // Both name tables are indexed by the enum's numeric value, so their order must match the
    // order of the enumerators. One inserted in the middle would shift the names after it without
    // a compile error.
    static constexpr const char* kKinds[] = {"Text", "Path", "Int", "Float", "Bool", "Json", "List"};
    static constexpr const char* kPresences[] = {"Required", "Nullable", "Defaulted"};
    out.push_back({{"key", std::string(s.key)},
                   {"kind", kKinds[static_cast<int>(s.kind)]},
                   {"presence", kPresences[static_cast<int>(s.presence)]},
                   {"ifSet", false}});
  }
  // Here the two descriptions are joined by position alone: the first field visited updates entry
  // 0, the next entry 1. It relies on for_each_field visiting the fields in the order of kSpecs.
  size_t i = 0;
  qm::rec::for_each_field<R>([&](const auto& f) { out[i++]["ifSet"] = f.has(qm::rec::kIfSet); });
  return out;
}

template <class... R>
json records_of() {
  // The fold assigns one entry per type, keyed by the record's own name. Two types with the same
  // name would leave only the later one in the output.
  json out = json::object();
  ((out[std::string(qm::rec::Record<R>::name)] = fields_of<R>()), ...);
  return out;
}

// A tool history's record, from its own description.
json history_fields(const qm::HistoryRecordShape& shape) {
  using enum qm::HistoryFieldKind;
  // Has to produce the same four keys as fields_of, because both kinds of record end up in one
  // "records" object. A history shape knows only required or not, so "Nullable" does not occur and
  // ifSet stays false.
  json out = json::array();
  for (const auto& f : shape.fields) {
    // Texts is reported as "List" and F64 as "Float". Whatever is not named here falls through to
    // "Int", so a new field kind needs its own branch to be reported differently.
    const char* kind = f.kind == Text ? "Text" : f.kind == Texts ? "List" : f.kind == Bool ? "Bool" : f.kind == F64 ? "Float" : "Int";
    out.push_back({{"key", std::string(f.key)}, {"kind", kind}, {"presence", f.required ? "Required" : "Defaulted"},
                   {"ifSet", false}});
  }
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
    {qm::check_rebuild_records, "RebuildRecord[]"},
    {qm::check_merge_records, "MergeRecord[]"},
    {qm::check_compress_records, "CompressRecord[]"},
    {qm::check_gen_docx_records, "GenDocxRecord[]"},
    {qm::check_extract_records, "ExtractRecord[]"},
};

}  // namespace

int main() {
  using namespace qm;
  json out = json::object();
  // The list is written out by hand: a record type that is not named here does not appear in the
  // output.
  out["records"] = records_of<CaseInfo, CaseNote, VideoFile, Video, VideoFilePatch, Project, ProjectPatch, Watermark,
                              ProjectWatermark, WatermarkTemplate, Shot, ShotNote, ShotNoteInput, ShotNoteIndexRow, ImageData,
                              ImageFile, ScreenshotDir,
                              GeneratedFile, CaptureImage, dedup::DedupImage, dedup::ImageComparison,
                              dedup::NewShotCheck, docx::DocxInfo, docx::ExtractedImage, docx::DocxCellPicture,
                              docx::DocxMedia, docx::RebuildResult, docx::MergeLeftOut, docx::MergeResult,
                              compress::ImageCompression, compress::DocxCompression, video::VideoMeta,
                              video::PlaybackProbe, video::FrameWritten, ShotMeta, ShotPreviewDims, ShotSource,
                              ShotTagLinks, ShotTagsMap, ShotTagsApplySummary, ShotTagsClearSummary, ShotAnnotation,
                              ShotAnnotationItems, CaseStats, CopyTotals, ArchiveResult, CaseVideo, CaseFolderEntry,
                              video::VideoHash, TagDeleteSummary, ShotTag, ShotTagWithCount>();
  // The history records are described by data, not by types, so they can't go through records_of.
  // They must be added after the assignment above, which replaces the whole "records" object.
  for (const auto* shape : {&kRebuildRecord, &kMergeRecord, &kCompressRecord, &kGenDocxRecord, &kExtractRecord})
    out["records"][std::string(shape->name)] = history_fields(*shape);
  json commands = json::object();
  // A command without arguments is still listed, with an empty array, so its name is known to the
  // reader of the output.
  for (const auto& row : command_table()) {
    json args = json::array();
    for (const auto& a : row.args) {
      json arg = {{"key", std::string(a.key)}, {"optional", a.optional}};
      for (const auto& [check, name] : kArgRecords) {
        // The check function's address is the only link between an argument and its record. An
        // argument whose check is not in kArgRecords gets no "record" key at all.
        if (a.check == check) arg["record"] = name;
      }
      args.push_back(std::move(arg));
    }
    commands[std::string(row.name)] = std::move(args);
  }
  out["commands"] = std::move(commands);
  json answers = json::object();
  for (const auto& row : command_table()) {
    // Rows that don't state a type are left out of "answers", though they do appear in "commands".
    // Absence thus means undeclared, which differs from a declared answer that is nullable.
    if (row.answer.type.empty()) continue;
    answers[std::string(row.name)] = {
        {"type", std::string(row.answer.type)}, {"list", row.answer.list}, {"nullable", row.answer.nullable}};
  }
  out["answers"] = std::move(answers);
  // Standard output carries this one JSON text and nothing else; extra output here would break a
  // reader that parses the whole stream.
  std::cout << out.dump(1) << '\n';
  return 0;
}
