// The one list of every command the page can call: its shape, its arguments in the order
// they are read, and for jobs the time limit, the failure code and the expiry texts.
// Each area adds the rows of the commands it implements in its own section below.
#include "ipc/command.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "commands/db/draft_commands.h"
#include "commands/compress/answer.h"
#include "commands/compress/compress_docx.h"
#include "commands/compress/compress_image.h"
#include "commands/docx/docx_answers.h"
#include "commands/docx/extract.h"
#include "commands/docx/inspect.h"
#include "commands/docx/merge.h"
#include "commands/docx/rebuild.h"
#include "commands/files/export_commands.h"
#include "commands/dedup/compare.h"
#include "commands/dedup/dedup_commands.h"
#include "commands/dedup/folder_scan.h"
#include "commands/files/file_commands.h"
#include "commands/files/generated_files.h"
#include "commands/history/history_commands.h"
#include "commands/history/history_records.h"
#include "commands/files/image_commands.h"
#include "commands/files/write_commands.h"
#include "diagnostics/diag_commands.h"
#include "diagnostics/system_info.h"
#include "commands/video/ffmpeg.h"
#include "commands/video/frame.h"
#include "commands/video/hash_command.h"
#include "commands/video/playback.h"
#include "commands/video/transcode.h"
#include "commands/video/transcode_cache.h"
#include "commands/video/video_meta.h"
#include "diagnostics/server_base.h"
#include "diagnostics/watchdog.h"
#include "scoped_readonly/bookmarks.h"
#include "stream/media_command.h"
#include "commands/db/case_codec.h"
#include "commands/db/case_commands.h"
#include "commands/db/library_commands.h"
#include "commands/db/video_commands.h"
#include "commands/db/shot_codec.h"
#include "commands/db/shot_commands.h"
#include "commands/db/annotation_doc.h"
#include "commands/db/shot_meta.h"
#include "commands/db/shot_thumbs.h"
#include "commands/db/review_commands.h"
#include "commands/db/tag_commands.h"
#include "commands/viewer/viewer_commands.h"
#include "commands/screenshot/capture.h"
#include "db/case_copy.h"
#include "db/case_library.h"
#include "db/case_stats.h"
#include "db/case_videos.h"
#include "db/repo/case_info_repo.h"
#include "db/repo/note_repo.h"
#include "db/repo/project_repo.h"
#include "db/repo/shot_note_repo.h"
#include "db/repo/shot_repo.h"
#include "db/repo/shot_tag_links.h"
#include "db/repo/tag_repo.h"
#include "db/repo/video_repo.h"
#include "db/repo/watermark_repo.h"

namespace qm {

namespace {

using namespace arg;
using enum Shape;

// What a row answers, as the page's facade must declare it: a described record, a list of them
// or one or null; a plain value; or a page type whose keys the answer still writes by hand.
template <class R>
constexpr Answer one_of{rec::Record<R>::name};
// The second value of Answer is the list flag and the third the null flag. list_of<Shot> is
// therefore {name of Shot, true}, and the null flag keeps its default.
template <class R>
constexpr Answer list_of{rec::Record<R>::name, true};
// The list flag has to be written out as false here so that true lands on the third value, the
// null flag. Leaving it out would declare a list instead of a record that may be null.
template <class R>
constexpr Answer one_or_null{rec::Record<R>::name, false, true};
// The tool histories are described by a HistoryRecordShape object rather than by a C++ type with a
// rec::Record, so the name is taken from the object passed in. The answer is a list in each case,
// which is why no flag is offered.
Answer history_list(const HistoryRecordShape& shape) { return {shape.name, true}; }
// The page type is a bare string here, with no C++ record behind it, so the compiler cannot notice
// a misspelt or renamed type. The flags follow the order of Answer: by_hand("VideoTrustEntry",
// true) is a list, and by_hand("ViewerTarget", false, true) is one value or null.
constexpr Answer by_hand(std::string_view page_type, bool list = false, bool nullable = false) {
  return {page_type, list, nullable};
}
// This names null itself as the answer type, for commands that succeed without a value to hand
// back. It differs from the null flag, which adds null to another type, and from a row without
// .answer, which keeps the default Answer.
constexpr Answer kNull{"null"};
constexpr Answer kString{"string"};
constexpr Answer kStringOrNull{"string", false, true};
constexpr Answer kNumber{"number"};
constexpr Answer kNumberOrNull{"number", false, true};
// A list of plain numbers, for a command that answers bare ids with no record around them, such as
// shot_annotated_ids.
constexpr Answer kNumbers{"number", true};
constexpr Answer kBoolean{"boolean"};

// Builds the rows section by section and returns them by value. Names and codes are handed over as
// string views, so they must be string literals or other text that lives as long as the table. A
// computed std::string would leave a dangling view in the row.
std::vector<CommandSpec> build_table() {
  // The helper lambdas in the sections below hold a reference to this vector and append to it.
  // Since push_back may move the rows to new memory, no pointer or reference to a single row may
  // be kept while the table is being built.
  std::vector<CommandSpec> t;

  // ---- Start-up and diagnostics -------------------------------------------------------
  t.push_back({.name = "app_ready", .shape = CommandThread, .args = {}, .run = cmd_app_ready});
  t.push_back({.name = "diag_consent_get", .shape = CommandThread, .args = {}, .run = cmd_diag_consent_get});
  // The rows of this section set no .answer, so they carry the default Answer instead of a
  // declared page type. A row that starts to return something the page uses needs an .answer as
  // well.
  t.push_back({.name = "diag_consent_set", .shape = CommandThread, .args = {boolean("consented")},
               .run = cmd_diag_consent_set});
  // opt marks an argument that the page may leave out, so code alone is a complete call. The
  // wrapper goes around the finished argument spec, which keeps its own kind and name.
  t.push_back({.name = "diag_report", .shape = CommandThread, .args = {text("code"), opt(text("detail"))},
               .run = cmd_diag_report});
  // Gathers on the blocking pool itself, so that a dropped job falls back instead of failing.
  t.push_back({.name = "diag_env", .shape = Task, .args = {}, .run = cmd_diag_env});
  t.push_back({.name = "log_timing", .shape = CommandThread, .args = {text("label"), number("ms")},
               .run = cmd_log_timing});
  t.push_back({.name = "open_devtools", .shape = CommandThread, .args = {}, .run = cmd_open_devtools});
  t.push_back({.name = "dev_log", .shape = CommandThread, .args = {text("line")}, .run = cmd_dev_log});
  t.push_back({.name = "diag_server_base", .shape = CommandThread, .args = {}, .run = cmd_diag_server_base});

  // ---- File services --------------------------------------------------------------------
  t.push_back({.name = "open_in_folder", .shape = CommandThread,
               .args = {path("path", "SYS.OPEN_FAILED")},
               .answer = kNull, .run = cmd_open_in_folder});
  // The code next to a path belongs to that argument and not to the row. These command-thread rows
  // have no error_code of their own, so a path argument brings along the code that fits the
  // operation.
  t.push_back({.name = "open_file", .shape = CommandThread,
               .args = {path("path", "SYS.OPEN_FAILED")},
               .answer = kNull, .run = cmd_open_file});
  t.push_back({.name = "open_url", .shape = CommandThread, .args = {text("url")}, .answer = kNull,
               .run = cmd_open_url});
  t.push_back({.name = "trash_file", .shape = CommandThread,
               .args = {path("path", "FILE.TRASH_FAILED")},
               .answer = kNull, .run = cmd_trash_file});
  t.push_back({.name = "remove_file", .shape = CommandThread,
               .args = {path("path", "FILE.REMOVE_FAILED")},
               .answer = kNull, .run = cmd_remove_file});
  t.push_back({.name = "remove_dir", .shape = CommandThread,
               .args = {path("path", "DIR.REMOVE_FAILED")},
               .answer = kNull, .run = cmd_remove_dir});
  // Both paths carry the same code, so the code alone does not tell the page whether the source or
  // the target was refused. The order matters too: src and dst are of the same kind, and swapping
  // them here would hand the handler the paths reversed.
  t.push_back({.name = "move_file", .shape = CommandThread,
               .args = {path("src", "FILE.MOVE_FAILED"), path("dst", "FILE.MOVE_FAILED")},
               .answer = kNull, .run = cmd_move_file});
  // The two yes-or-no questions name no failure code for their path, unlike the rows around them
  // that act on the file.
  t.push_back({.name = "file_exists", .shape = CommandThread, .args = {path("path")}, .answer = kBoolean,
               .run = cmd_file_exists});
  t.push_back({.name = "is_file", .shape = CommandThread, .args = {path("path")}, .answer = kBoolean,
               .run = cmd_is_file});
  // The argument is a list of paths, yet the answer is declared as one FileTimes value, not as a
  // list of them. The page's declaration has to match that single value.
  t.push_back({.name = "file_times", .shape = CommandThread, .args = {paths("paths")}, .answer = by_hand("FileTimes"),
               .run = cmd_file_times});
  t.push_back({.name = "create_dir", .shape = CommandThread,
               .args = {path("path", "DIR.CREATE_FAILED")},
               .answer = kNull, .run = cmd_create_dir});
  t.push_back({.name = "check_dir_writable", .shape = CommandThread,
               .args = {path("path", "DIR.NOT_WRITABLE")},
               .answer = kNull, .run = cmd_check_dir_writable});
  // Unlike move_file, this command answers a string and not null, so the page receives a value it
  // has to take from the answer rather than from its own arguments.
  t.push_back({.name = "copy_file_to_dir", .shape = CommandThread,
               .args = {path("src", "FILE.COPY_FAILED"), path("dir", "FILE.COPY_FAILED")},
               .answer = kString, .run = cmd_copy_file_to_dir});
  t.push_back({.name = "list_screenshot_dirs", .shape = CommandThread,
               .args = {path("root", "DIR.READ_FAILED")},
               .answer = list_of<ScreenshotDir>, .run = cmd_list_screenshot_dirs});
  t.push_back({.name = "list_images", .shape = CommandThread,
               .args = {path("dir", "DIR.READ_FAILED")},
               .answer = list_of<ImageFile>, .run = cmd_list_images});
  t.push_back({.name = "read_image", .shape = CommandThread,
               .args = {path("path", "FILE.READ_FAILED")},
               .answer = one_of<ImageData>, .run = cmd_read_image});
  // The content travels as ordinary text, so the table checks no more than that it is text.
  // Decoding it, and failing on text that does not decode, is left to the handler.
  t.push_back({.name = "save_bytes", .shape = CommandThread,
               .args = {path("path", "FILE.WRITE_FAILED"), text("data_b64")},
               .answer = kNull, .run = cmd_save_bytes});
  // The name is declared as file_name and not as path, with a code of its own. A bad name is thus
  // reported as FILE.BAD_NAME, while trouble with the folder or the source path gives
  // FILE.WRITE_FAILED.
  t.push_back({.name = "save_screenshot", .shape = CommandThread,
               .args = {path("dir", "FILE.WRITE_FAILED"), file_name("name", "FILE.BAD_NAME"),
                        path("src_path", "FILE.WRITE_FAILED")},
               .answer = kString, .run = cmd_save_screenshot});
  t.push_back({.name = "shot_write_target", .shape = CommandThread,
               .args = {path("dir", "DIR.CREATE_FAILED"), file_name("name", "FILE.BAD_NAME")},
               .answer = kString, .run = cmd_shot_write_target});
  // stored_path is used where a path is kept or looked up as text. Granting and forgetting declare
  // the argument the same way, so that the text given to one can be given unchanged to the other.
  t.push_back({.name = "grant_readonly_bookmark", .shape = Task,
               .args = {stored_path("path")},
               .run = cmd_grant_readonly_bookmark});
  t.push_back({.name = "restore_readonly_bookmarks", .shape = Task, .args = {}, .run = cmd_restore_readonly_bookmarks});
  t.push_back({.name = "forget_readonly_bookmark", .shape = Task,
               .args = {stored_path("path")},
               .run = cmd_forget_readonly_bookmark});

  // ---- Case database and case library ---------------------------------------------------
  {
    using job_texts::kDatabaseJob;
    // Shorthand for the database rows of this section: it fixes the shape, the 30-second limit,
    // the error mode and the expiry texts, and leaves the rest to the caller. It fills db_job and
    // leaves job unset, which satisfies the rule in check_table that a job row has exactly one of
    // the two.
    const auto db = [&t](std::string_view name, Answer answer, std::vector<ArgSpec> args, DbJobFn fn,
                         std::string_view code, bool case_dir_first = false) {
      // Designated initialisers must follow the order in which CommandSpec declares its members,
      // so a field added here has to go in at its declared place. The argument list is taken by
      // value and moved, because each call builds a fresh one that nobody else needs.
      t.push_back({.name = name, .shape = Job, .args = std::move(args), .answer = answer, .db_job = fn,
                   .limit_secs = 30, .error_mode = JobErrorMode::Code, .error_code = code, .texts = &kDatabaseJob,
                   .case_dir_first = case_dir_first});
    };
    // Opening is a plain job and not a db_job. Its mode is Own, so the job supplies the failure
    // code itself and the row names none. The row is written out in full because the db helper can
    // express neither of these.
    t.push_back({.name = "case_open", .shape = Job,
                 .args = {path("path", "DB.OPEN_FAILED")},
                 .answer = by_hand("CaseSnapshot"), .job = job_case_open, .limit_secs = 30,
                 .error_mode = JobErrorMode::Own, .texts = &kDatabaseJob});
    // Closing is a plain job like opening, but its mode is Code: whatever goes wrong inside
    // reaches the page as DB.CLOSE_FAILED.
    t.push_back({.name = "case_close", .shape = Job, .args = {}, .answer = kNull, .job = job_case_close,
                 .limit_secs = 30,
                 .error_mode = JobErrorMode::Code, .error_code = "DB.CLOSE_FAILED", .texts = &kDatabaseJob});
    t.push_back({.name = "case_dir_get", .shape = Task, .args = {}, .answer = kString, .run = cmd_case_dir_get});
    // This row runs on the command thread and takes the case folder from the page. It has no time
    // limit or expiry texts, since those belong to jobs.
    t.push_back({.name = "case_stats", .shape = CommandThread, .args = {path("case_dir")}, .answer = one_of<CaseStats>,
                 .run = cmd_case_stats});
    db("case_meta_get", kStringOrNull, {text("key")}, db_case_meta_get, "DB.READ_FAILED");
    db("case_meta_set", kNull, {text("key"), text("value")}, db_case_meta_set, "DB.SAVE_FAILED");
    // A record argument is paired with the function that checks its content. A new record type
    // therefore needs its own check function as well as a row, and a field added to the record has
    // to be known to that check.
    db("case_save_info", one_of<CaseInfo>, {record("info", check_case_info)}, db_case_save_info, "DB.SAVE_FAILED");
    // The trailing true sets case_dir_first, which the helper otherwise leaves false. In this
    // block the project save, patch and delete rows set it, while the info, note and watermark
    // rows do not. Decide it deliberately for a new row, since forgetting it compiles without a
    // warning.
    db("case_save_project", one_of<Project>, {record("project", check_project)}, db_case_save_project,
       "DB.SAVE_FAILED", true);
    // The patch has a check of its own and does not share check_project, the check for a whole
    // project. The id travels as a separate argument in front of the patch.
    db("project_patch", one_of<Project>, {text("project_id"), record("patch", check_project_patch)}, db_project_patch,
       "DB.SAVE_FAILED", true);
    db("case_delete_project", kNull, {text("project_id")}, db_case_delete_project, "DB.DELETE_FAILED", true);
    db("case_save_note", one_of<CaseNote>, {record("note", check_case_note)}, db_case_save_note, "DB.SAVE_FAILED");
    db("case_delete_note", kNull, {integer("note_id")}, db_case_delete_note, "DB.DELETE_FAILED");
    // The page sends the list in one argument and receives a list in return. The three watermark
    // rows look alike but differ in record type and check function, so a copied row needs both
    // changed together.
    db("case_save_watermarks", list_of<Watermark>, {text("case_id"), record("items", check_watermark_list)},
       db_case_save_watermarks,
       "DB.SAVE_FAILED");
    db("project_save_watermarks", list_of<ProjectWatermark>,
       {text("project_id"), record("overrides", check_project_watermark_list)},
       db_project_save_watermarks, "DB.SAVE_FAILED");
    db("project_save_watermark_templates", list_of<WatermarkTemplate>,
       {text("project_id"), record("templates", check_watermark_template_list)},
       db_project_save_watermark_templates, "DB.SAVE_FAILED");
    // Case folders besides the open case, each read on connections of its own.
    const auto job = [&t](std::string_view name, Answer answer, std::vector<ArgSpec> args, JobFn fn, int limit,
                          JobErrorMode mode, std::string_view code, const JobTexts& texts) {
      // The row stores the address of texts, although the parameter would also accept a temporary.
      // Pass an object that lives as long as the program, as the job_texts constants do; the
      // address of a temporary would be stale once the call ends.
      t.push_back({.name = name, .shape = Job, .args = std::move(args), .answer = answer, .job = fn,
                   .limit_secs = limit, .error_mode = mode, .error_code = code, .texts = &texts});
    };
    using enum JobErrorMode;
    job("case_scan", list_of<CaseFolderEntry>, {path("root")}, job_case_scan, 30, Text, "", job_texts::kCaseScan);
    // The mode is Own, so the job chooses its failure code. The path argument carries
    // DB.NOT_A_CASE_DB separately, which covers a path that is refused before the job has run.
    job("case_validate", kNull, {path("case_dir", "DB.NOT_A_CASE_DB")}, job_case_validate, 30, Own, "",
        job_texts::kCaseValidate);
    job("case_copy_setting", kBoolean, {path("case_dir")}, job_case_copy_setting, 30, Code, "DB.READ_FAILED",
        job_texts::kCaseCopySetting);
    job("case_fix_video_paths", kNumber, {path("case_dir"), boolean("force")}, job_case_fix_video_paths, 30, Text, "",
        job_texts::kCaseFixVideoPaths);
    // The limit is 600 seconds, ten minutes, against 30 seconds for the database rows, because the
    // time here depends on how much video has to be moved. Source and destination are both plain
    // paths in this order, followed by the flag that decides about the source.
    job("archive_case_with_videos", one_of<ArchiveResult>,
        {path("src_case_dir"), path("dest_case_dir"), boolean("remove_source")},
        job_archive_case_with_videos, 600, Code, "CASE.ARCHIVE_FAILED", job_texts::kArchive);
    // Copying a folder gets 300 seconds, the same five minutes as copy_video_into_case further
    // down. Either path being refused is not tied to a code here; the row's FILE.COPY_FAILED
    // covers failures of the job.
    job("copy_dir_recursive", one_of<CopyTotals>, {path("src"), path("dst")}, job_copy_dir_recursive, 300, Code,
        "FILE.COPY_FAILED",
        job_texts::kCopyDir);
  }

  // ---- Evidence videos ------------------------------------------------------------------
  {
    // The helper is defined again because the earlier one ended with its block. Several sections
    // have a helper called db, and they do not all fix the same things: the one for shot review
    // uses the Own mode, and the one for drafts fixes the code. Check which helper is in scope
    // before moving a row to another section.
    const auto db = [&t](std::string_view name, Answer answer, std::vector<ArgSpec> args, DbJobFn fn,
                         std::string_view code, bool case_dir_first = false) {
      t.push_back({.name = name, .shape = Job, .args = std::move(args), .answer = answer, .db_job = fn,
                   .limit_secs = 30,
                   .error_mode = JobErrorMode::Code, .error_code = code, .texts = &job_texts::kDatabaseJob,
                   .case_dir_first = case_dir_first});
    };
    db("video_add", one_of<Video>, {text("project_id"), record("video", check_video)}, db_video_add, "DB.SAVE_FAILED",
       true);
    db("video_remove", kNull, {text("video_id")}, db_video_remove, "DB.DELETE_FAILED", true);
    // video_rename and video_set_name take identical arguments and give the same answer, but they
    // lead to different handlers. The page has to pick the right name, as nothing in the arguments
    // tells the two apart.
    db("video_rename", kNull, {text("video_id"), text("name")}, db_video_rename, "DB.SAVE_FAILED");
    db("video_set_name", kNull, {text("video_id"), text("name")}, db_video_set_name, "DB.SAVE_FAILED");
    db("video_set_done", kNull, {text("video_id"), boolean("done")}, db_video_set_done, "DB.SAVE_FAILED");
    db("video_set_position", kNull, {text("video_id"), number("position")}, db_video_set_position, "DB.SAVE_FAILED");
    db("video_reorder", kNull, {text("project_id"), texts("video_ids")}, db_video_reorder, "DB.SAVE_FAILED");
    db("video_categories", by_hand("VideoCategoryCount", true), {text("project_id")}, db_video_categories,
       "DB.SAVE_FAILED");
    // Video ids are text while tag ids are integers, hence text for the first argument and
    // integers for the second. The same split explains texts for the id list of video_reorder.
    db("video_categories_set", kNull, {text("video_id"), integers("tag_ids")}, db_video_categories_set,
       "DB.SAVE_FAILED");
    db("video_trust_list", by_hand("VideoTrustEntry", true), {text("project_id")}, db_video_trust_list,
       "DB.SAVE_FAILED");
    db("video_trust_set", kNull, {integer("file_id"), text("name"), text("value")}, db_video_trust_set,
       "DB.SAVE_FAILED");
    // A missing match has a place in the answer type: the page gets a number or null, and must
    // test for null before it uses the id.
    db("video_file_id_by_path", kNumberOrNull, {stored_path("path")}, db_video_file_id_by_path, "DB.SAVE_FAILED", true);
    // The empty braces stand for the default Answer. The helper takes its parameters by position,
    // so the slot has to be filled even when the row declares no page type.
    db("video_file_patch", {}, {integer("file_id"), record("patch", check_video_file)}, db_video_file_patch,
       "DB.SAVE_FAILED");
    // The file is addressed by its video and its index within it, whereas video_file_patch
    // addresses it by file id. Both call their record argument patch, but each has a different
    // check function, so the two records are not interchangeable.
    db("video_file_set", one_of<VideoFile>,
       {text("video_id"), integer("seq_index"), record("patch", check_video_file_patch)},
       db_video_file_set, "DB.SAVE_FAILED");
    // The new path is checked before the connection is taken.
    t.push_back({.name = "video_file_relocate", .shape = Job,
                 .args = {text("video_id"), integer("seq_index"), path("new_path"), text("new_hash"),
                          integer("new_size_bytes"), opt(integer("new_created_ms")), opt(integer("new_modified_ms"))},
                 .answer = one_of<VideoFile>, .job = job_video_file_relocate, .limit_secs = 30,
                 .error_mode = JobErrorMode::Code,
                 .error_code = "DB.SAVE_FAILED", .texts = &job_texts::kDatabaseJob});
    // The time is optional while the transcoded path is required. A new argument belongs after
    // these unless the handler's reading order changes with it.
    db("video_file_set_transcoded", one_of<VideoFile>,
       {text("video_id"), integer("seq_index"), stored_path("transcoded_path"), opt(integer("transcoded_ms"))},
       db_video_file_set_transcoded, "DB.SAVE_FAILED");
    // The case folder comes from the page, so this is a plain job rather than a db_job. Text mode
    // goes without an error_code, which is why the row names none.
    t.push_back({.name = "list_case_videos", .shape = Job, .args = {path("case_dir")}, .answer = list_of<CaseVideo>,
                 .job = job_list_case_videos,
                 .limit_secs = 30, .error_mode = JobErrorMode::Text, .texts = &job_texts::kListCaseVideos});
    // Both paths carry FILE.COPY_FAILED for a refusal up front, and the Own mode leaves the codes
    // of later failures to the job. The answer is a string and not null.
    t.push_back({.name = "copy_video_into_case", .shape = Job,
                 .args = {path("src", "FILE.COPY_FAILED"), path("case_dir", "FILE.COPY_FAILED")},
                 .answer = kString, .job = job_copy_video_into_case, .limit_secs = 300, .error_mode = JobErrorMode::Own,
                 .texts = &job_texts::kCopyVideo});
    // A limit of 0 means that the job has no time limit. The expiry texts are still required,
    // because check_table refuses a job row without them, whatever its limit is.
    t.push_back({.name = "hash_video", .shape = Job,
                 .args = {path("path", "VIDEO.HASH_FAILED")},
                 .answer = one_of<video::VideoHash>, .job = video::job_hash_video,
                 .limit_secs = 0, .error_mode = JobErrorMode::Own, .texts = &job_texts::kHash});
  }

  // ---- Playback, transcoding and the media server ---------------------------------------
  t.push_back({.name = "media_server_base", .shape = CommandThread, .args = {}, .answer = kString,
               .run = cmd_media_server_base});
  // The wrappers are read from the inside out: the argument is a path, its text is trimmed, and it
  // may be left out altogether. The answer may be null, so the page has to handle the case where
  // no ffmpeg is reported.
  t.push_back({.name = "probe_ffmpeg", .shape = CommandThread, .args = {opt(trimmed(path("override_path")))},
               .answer = kStringOrNull, .run = video::cmd_probe_ffmpeg});
  // Commands that run ffmpeg and wait for it run on the blocking pool, so that a slow run
  // holds up no other command; each run is killed at its deadline (ffmpeg_run_deadline).
  t.push_back({.name = "probe_playback", .shape = Job,
               .args = {path("video_path", "VIDEO.PROBE_FAILED"), opt(trimmed(path("ffmpeg_path", "VIDEO.FFMPEG_MISSING"))),
                        opt(boolean("webview_hevc"))},
               .answer = one_of<video::PlaybackProbe>, .job = video::cmd_probe_playback,
               .error_mode = JobErrorMode::Own,
               .texts = &job_texts::kFfmpegRun});
  // Here the time limit is switched off with an explicit 0, unlike in probe_playback, which leaves
  // the field at its default. A long video may need far longer to convert than to probe.
  t.push_back({.name = "prepare_video_playback", .shape = Job,
               .args = {path("video_path", "VIDEO.NOT_FOUND"), opt(trimmed(path("ffmpeg_path", "VIDEO.FFMPEG_MISSING"))), opt(path("cache_dir", "VIDEO.CACHE_DIR_FAILED")), opt(text("resource")),
                        opt(boolean("webview_hevc"))},
               .answer = kString, .job = video::job_prepare_video_playback, .limit_secs = 0,
               .error_mode = JobErrorMode::Own,
               .texts = &job_texts::kTranscode});
  // Cancelling runs on the command thread while the conversion itself runs as a job. It can
  // therefore be handled while a conversion is still going on; as a job it would depend on the
  // pool having room.
  t.push_back({.name = "cancel_transcode", .shape = CommandThread, .args = {}, .answer = kNull,
               .run = video::cmd_cancel_transcode});
  t.push_back({.name = "transcode_default_preset", .shape = CommandThread, .args = {},
               .answer = kString, .run = video::cmd_transcode_default_preset});
  t.push_back({.name = "find_transcode_cache", .shape = CommandThread, .args = {path("cache_dir"), path("video_path")},
               .answer = kStringOrNull, .run = video::cmd_find_transcode_cache});
  // The arguments are the same two, in the same order, as in find_transcode_cache, so both
  // commands can be called with one set of values. This one answers a number instead of a path or
  // null.
  t.push_back({.name = "remove_transcode_caches", .shape = CommandThread,
               .args = {path("cache_dir"), path("video_path")},
               .answer = kNumber, .run = video::cmd_remove_transcode_caches});
  // No limit_secs is set on this row or on the frame rows below, so they keep the default of
  // CommandSpec. What bounds them is the deadline on the ffmpeg run itself.
  t.push_back({.name = "video_meta", .shape = Job,
               .args = {path("path", "VIDEO.PROBE_FAILED"), opt(trimmed(path("ffmpeg_path", "VIDEO.FFMPEG_MISSING")))},
               .answer = one_of<video::VideoMeta>, .job = video::cmd_video_meta, .error_mode = JobErrorMode::Own,
               .texts = &job_texts::kFfmpegRun});
  // This variant receives its target from the page as out_path and answers a record. The two
  // variants below have no such argument and answer a string, so the three are not drop-in
  // replacements for each other.
  t.push_back({.name = "video_frame", .shape = Job,
               .args = {path("video_path", "VIDEO.FRAME_FAILED"), number("time_secs"),
                        path("out_path",
                             "VIDEO.FRAME_FAILED"), opt(trimmed(path("ffmpeg_path", "VIDEO.FFMPEG_MISSING")))},
               .answer = one_of<video::FrameWritten>, .job = video::cmd_video_frame, .error_mode = JobErrorMode::Own,
               .texts = &job_texts::kFfmpegRun});
  // The time is a number rather than an integer, so fractions of a second such as 1.5 can be asked
  // for. video_frame and video_frame_path declare it the same way.
  t.push_back({.name = "video_frame_b64", .shape = Job,
               .args = {path("video_path", "VIDEO.FRAME_FAILED"), number("time_secs"),
                        opt(trimmed(path("ffmpeg_path", "VIDEO.FFMPEG_MISSING")))},
               .answer = kString, .job = video::cmd_video_frame_b64, .error_mode = JobErrorMode::Own,
               .texts = &job_texts::kFfmpegRun});
  t.push_back({.name = "video_frame_path", .shape = Job,
               .args = {path("video_path", "VIDEO.FRAME_FAILED"), number("time_secs"),
                        opt(trimmed(path("ffmpeg_path", "VIDEO.FFMPEG_MISSING")))},
               .answer = kString, .job = video::cmd_video_frame_path, .error_mode = JobErrorMode::Own,
               .texts = &job_texts::kFfmpegRun});

  // ---- Shots and capture ----------------------------------------------------------------
  {
    const auto db = [&t](std::string_view name, Answer answer, std::vector<ArgSpec> args, DbJobFn fn,
                         std::string_view code, bool case_dir_first = false) {
      t.push_back({.name = name, .shape = Job, .args = std::move(args), .answer = answer, .db_job = fn,
                   .limit_secs = 30,
                   .error_mode = JobErrorMode::Code, .error_code = code, .texts = &job_texts::kDatabaseJob,
                   .case_dir_first = case_dir_first});
    };
    // Jobs that hold the connection lock only around their statements and read files without it.
    const auto files = [&t](std::string_view name, Answer answer, JobFn fn, std::string_view code,
                            JobSettleFn settle = nullptr) {
      // The argument list is fixed to project_id, so a command with other arguments cannot use
      // this helper. It fills job and not db_job, since these jobs manage the connection
      // themselves. Without a settle function the field stays null.
      t.push_back({.name = name, .shape = Job, .args = {text("project_id")}, .answer = answer, .job = fn,
                   .limit_secs = 30,
                   .error_mode = JobErrorMode::Code, .error_code = code, .texts = &job_texts::kDatabaseJob,
                   .settle = settle});
    };
    db("shots_list", list_of<Shot>, {text("project_id")}, db_shots_list, "DB.SAVE_FAILED");
    db("shots_list_video", list_of<Shot>, {text("video_id")}, db_shots_list_video, "DB.SAVE_FAILED");
    db("shot_search", list_of<Shot>, {text("project_id"), text("query")}, db_shot_search, "DB.SAVE_FAILED");
    db("shots_count", kNumber, {text("project_id")}, db_shots_count, "DB.READ_FAILED");
    // The row is written out because the db helper has no parameters for prepare and settle.
    // shot_upsert_enter and shot_upsert_exit belong together around the database job, so a change
    // to one has to keep the other in step.
    t.push_back({.name = "shot_upsert", .shape = Job, .args = {record("shot", check_shot)}, .answer = one_of<Shot>,
                 .db_job = db_shot_upsert,
                 .limit_secs = 30, .error_mode = JobErrorMode::Code, .error_code = "DB.SAVE_FAILED",
                 .texts = &job_texts::kDatabaseJob, .prepare = shot_upsert_enter, .settle = shot_upsert_exit});
    files("shots_meta", list_of<ShotMeta>, job_shots_meta, "DB.SAVE_FAILED");
    // This row runs the same job as shots_meta. What differs is the settle function, the failure
    // code and the answer: the call itself is declared to return null instead of the list. A
    // change to job_shots_meta therefore affects both commands.
    files("shots_meta_stream", kNull, job_shots_meta, "DB.READ_FAILED", shots_meta_stream_settle);
    files("shots_preview_dims", list_of<ShotPreviewDims>, job_shots_preview_dims, "DB.SAVE_FAILED");
    // The page must expect null here, which is declared through one_or_null rather than reported
    // as a failure.
    db("shot_source_info", one_or_null<ShotSource>, {integer("shot_id")}, db_shot_source_info, "DB.READ_FAILED");
    db("shots_reconcile", list_of<Shot>, {text("project_id")}, db_shots_reconcile, "DB.SAVE_FAILED", true);
    db("shot_repair_rel_paths", kNumber, {text("video_id")}, db_shot_repair_rel_paths, "DB.SAVE_FAILED", true);
    // The old and new names are declared as file_name, not as free text, because they are to
    // become parts of file names. Both are of the same kind, so their order in the row decides
    // which is the old one.
    db("video_rename_shots", kNumber, {text("video_id"), file_name("old_base"), file_name("new_base")},
       db_video_rename_shots,
       "DB.SAVE_FAILED", true);
    files("shots_backfill_thumbs", kNumber, job_shots_backfill_thumbs, "DB.SAVE_FAILED");
    db("image_set_create_shots", kNumber, {text("video_id")}, db_image_set_create_shots, "DB.SAVE_FAILED", true);
    // Removing an image set answers a boolean, whereas shot_remove below answers null although it
    // takes the same argument. This row also sets case_dir_first, and shot_remove does not.
    db("shot_remove_image_set", kBoolean, {stored_path("rel_path")}, db_shot_remove_image_set, "DB.DELETE_FAILED",
       true);
    db("shot_remove", kNull, {stored_path("rel_path")}, db_shot_remove, "DB.DELETE_FAILED");
    db("shots_remove_video", kNumber, {text("video_id")}, db_shots_remove_video, "DB.DELETE_FAILED", true);
    // The thumbnail path is optional, so the handler has to cope with a call that names just the
    // shot. The same holds for the voice path and its length in the row below.
    db("shot_set_thumb", one_of<Shot>, {stored_path("rel_path"), opt(stored_path("thumb_rel_path"))},
       db_shot_set_thumb, "DB.SAVE_FAILED");
    db("shot_set_voice", one_of<Shot>,
       {stored_path("rel_path"), opt(stored_path("voice_rel_path")), opt(integer("voice_ms"))}, db_shot_set_voice,
       "DB.SAVE_FAILED");
    // any places no type on the two values, so the table guarantees nothing about their content.
    // The handler has to examine what it receives before using it.
    db("shot_set_watermarks", one_of<Shot>, {stored_path("rel_path"), opt(any("wm_fixed")), opt(any("wm_applied"))},
       db_shot_set_watermarks, "DB.SAVE_FAILED");
    t.push_back({.name = "capture_screen", .shape = CommandThread, .args = {}, .answer = one_of<CaptureImage>,
                 .run = cmd_capture_screen});
    // The position is signed and the size is not. On a desktop with several monitors, a screen to
    // the left of the main one has negative coordinates, so a region may start at x = -1920, while
    // a negative width makes no sense and does not fit the type.
    t.push_back({.name = "capture_region", .shape = CommandThread,
                 .args = {i32("x"), i32("y"), u32("width"), u32("height")}, .answer = one_of<CaptureImage>,
                 .run = cmd_capture_region});
  }

  // ---- Shot review and image similarity -------------------------------------------------
  {
    // A failed check of a review writer fails with its own code (TAG, SHOT, NOTE, ANNOTATION);
    // any other failure is DB.SAVE_FAILED. These writers keep no queue line in the slow-query log.
    const auto db = [&t](std::string_view name, Answer answer, std::vector<ArgSpec> args, DbJobFn fn) {
      // This helper has no code parameter because the mode is Own. A plain read should go through
      // the read helper below, which reports failures as DB.READ_FAILED.
      t.push_back({.name = name, .shape = Job, .args = std::move(args), .answer = answer, .db_job = fn,
                   .limit_secs = 30,
                   .error_mode = JobErrorMode::Own, .texts = &job_texts::kDatabaseJob, .start_instant = false});
    };
    // Fixes the code for reading, so that a failed lookup is not reported as a failed save.
    // start_instant is left at its default, unlike in the writers above.
    const auto read = [&t](std::string_view name, Answer answer, std::vector<ArgSpec> args, DbJobFn fn) {
      t.push_back({.name = name, .shape = Job, .args = std::move(args), .answer = answer, .db_job = fn,
                   .limit_secs = 30, .error_mode = JobErrorMode::Code, .error_code = "DB.READ_FAILED",
                   .texts = &job_texts::kDatabaseJob});
    };
    // The key-image marks report every failure as a failed write.
    const auto mark = [&t](std::string_view name, Answer answer, std::vector<ArgSpec> args, DbJobFn fn) {
      t.push_back({.name = name, .shape = Job, .args = std::move(args), .answer = answer, .db_job = fn,
                   .limit_secs = 30, .error_mode = JobErrorMode::Code, .error_code = "DB.WRITE_FAILED",
                   .texts = &job_texts::kDatabaseJob});
    };
    // The empty braces are an empty argument list. The answer has the same type as that of
    // tag_reorder, so the page can treat both as the full tag list with counts.
    read("tag_list", list_of<ShotTagWithCount>, {}, db_tag_list);
    db("tag_create", one_of<ShotTag>,
       {text("name"), opt(text("name_long")), opt(text("color")), opt(integer("shortcut"))}, db_tag_create);
    // Here the id is the one required argument, while tag_create requires the name. A call with
    // just an id and a colour is accepted, so the handler has to tell a field that was left out
    // from one that was given.
    db("tag_update", one_of<ShotTag>,
       {integer("id"), opt(text("name")), opt(text("name_long")), opt(text("color")), opt(integer("shortcut")),
        opt(integer("sort_order"))},
       db_tag_update);
    db("tag_delete", one_of<TagDeleteSummary>, {integer("id")}, db_tag_delete);
    db("tag_reorder", list_of<ShotTagWithCount>, {integers("ids")}, db_tag_reorder);

    read("shot_tags_map", one_of<ShotTagsMap>, {texts("project_ids")}, db_shot_tags_map);
    // The primary tag may be left out here, but shot_tags_primary below requires its tag_id. Both
    // answer the same ShotTagLinks record, so the page can update a shot in the same way after
    // either call.
    db("shot_tags_set", one_of<ShotTagLinks>,
       {integer("shot_id"), integers("tag_ids"), opt(integer("primary_tag_id"))}, db_shot_tags_set);
    // The three lists are of the same kind, so nothing would notice a mix-up. With the last two
    // swapped, a call meant to add tag 5 and remove tag 7 would remove 5 and add 7.
    db("shot_tags_apply", one_of<ShotTagsApplySummary>,
       {integers("shot_ids"), integers("add_tag_ids"), integers("remove_tag_ids")},
       db_shot_tags_apply);
    db("shot_tags_primary", one_of<ShotTagLinks>, {integer("shot_id"), integer("tag_id")}, db_shot_tags_primary);
    db("shot_tags_clear", one_of<ShotTagsClearSummary>, {integers("shot_ids")}, db_shot_tags_clear);

    read("shot_caption_get", one_or_null<ShotNote>, {integer("shot_id")}, db_shot_caption_get);
    // Saving a caption can answer null just as reading one can, so the page must not take a
    // returned note for granted after a successful save.
    db("shot_caption_set", one_or_null<ShotNote>, {integer("shot_id"), text("body")}, db_shot_caption_set);
    read("shot_notes_list", list_of<ShotNote>, {integer("shot_id")}, db_shot_notes_list);
    // The note is checked by check_shot_note_input and answered as a ShotNote. The record that
    // comes in and the one that goes out are declared separately, so a new field may have to be
    // added on both sides.
    db("shot_note_upsert", one_of<ShotNote>, {record("note", check_shot_note_input)}, db_shot_note_upsert);
    db("shot_note_delete", kNull, {integer("note_id")}, db_shot_note_delete);
    read("shot_notes_all", list_of<ShotNoteIndexRow>, {text("project_id")}, db_shot_notes_all);

    read("shot_annotation_get", one_of<ShotAnnotation>, {integer("shot_id")}, db_shot_annotation_get);
    // The items are declared as any when they come in, yet the answer is a described record.
    // Checking their structure is the handler's part, and its failures carry their own code
    // because of the Own mode.
    db("shot_annotation_save", one_of<ShotAnnotation>, {integer("shot_id"), any("items")}, db_shot_annotation_save);
    read("shot_annotations_all", list_of<ShotAnnotationItems>, {text("project_id")}, db_shot_annotations_all);
    read("shot_annotated_ids", kNumbers, {text("project_id")}, db_shot_annotated_ids);

    mark("shot_set_focus", kNull, {integer("shot_id"), text("purpose"), text("note")}, db_shot_set_focus);
    mark("shot_set_featured", kNull, {integer("shot_id"), boolean("featured")}, db_shot_set_featured);

    // Image similarity: decoding runs on the blocking pool, without a time limit.
    const auto dedup = [&t](std::string_view name, Answer answer, std::vector<ArgSpec> args, JobFn fn) {
      // Own mode and no limit for these rows; the texts come from the dedup area rather than from
      // job_texts. The failure code for an unusable path is given with the path argument instead.
      t.push_back({.name = name, .shape = Job, .args = std::move(args), .answer = answer, .job = fn, .limit_secs = 0,
                   .error_mode = JobErrorMode::Own, .texts = &dedup::kDedupJobTexts});
    };
    dedup("analyze_dir", list_of<dedup::DedupImage>, {path("dir", "DEDUP.READ_FAILED")}, dedup::job_analyze_dir);
    dedup("compare_images", one_of<dedup::ImageComparison>,
          {path("a", "DEDUP.READ_FAILED"), path("b", "DEDUP.READ_FAILED")}, dedup::job_compare_images);
    // Null is a regular answer of this check, so the page has to tell it apart from a failed call.
    // The folder comes first and the new image second; both are plain paths and could be swapped
    // unnoticed.
    dedup("dedup_check_new", one_or_null<dedup::NewShotCheck>,
          {path("dir", "DEDUP.READ_FAILED"), path("new_path", "DEDUP.READ_FAILED")}, dedup::job_dedup_check_new);
    // Like cancel_transcode, this runs on the command thread, apart from the jobs on the pool, so
    // it can be handled while an analysis is still running.
    t.push_back({.name = "cancel_analyze", .shape = CommandThread, .args = {}, .answer = kNull,
                 .run = dedup::cmd_cancel_analyze});

    // The viewer window: tasks that do their own work, without a time limit.
    t.push_back({.name = "open_viewer_window", .shape = Task,
                 .args = {text("project_id"), integer("shot_id"), opt(text("title"))}, .answer = kNull,
                 .run = cmd_open_viewer_window});
    t.push_back({.name = "viewer_target", .shape = Task, .args = {}, .answer = by_hand("ViewerTarget", false, true),
                 .run = cmd_viewer_target});
  }

  // ---- Document drafting and export -----------------------------------------------------
  {
    // The code is fixed here, so a row that needs another one has to be written out or given a
    // helper of its own. The failure code is thus the same for reading a draft as for saving one.
    const auto db = [&t](std::string_view name, Answer answer, std::vector<ArgSpec> args, DbJobFn fn) {
      t.push_back({.name = name, .shape = Job, .args = std::move(args), .answer = answer, .db_job = fn,
                   .limit_secs = 30, .error_mode = JobErrorMode::Code, .error_code = "DB.SAVE_FAILED",
                   .texts = &job_texts::kDatabaseJob});
    };
    // The null flag covers a project for which no draft is returned, so the page has to be ready
    // to start without one.
    db("doc_draft_get", by_hand("DocDraft", false, true), {text("project_id")}, db_doc_draft_get);
    // The expected revision may be left out, so the handler has to support a save with it and one
    // without it. The answer is a number, while doc_draft_snapshot, which takes the same project
    // and model, answers null.
    db("doc_draft_save", kNumber, {text("project_id"), text("model"), opt(integer("expected_revision"))},
       db_doc_draft_save);
    db("doc_draft_snapshot", kNull, {text("project_id"), text("model")}, db_doc_draft_snapshot);
    db("doc_draft_history", by_hand("DocDraftEntry", true), {text("project_id")}, db_doc_draft_history);
    db("doc_draft_history_model", kStringOrNull, {integer("id")}, db_doc_draft_history_model);
  }
  // The path answered here is what the append, finish and abort rows below take back as docx_path.
  // A document is built up over several calls, ending in docx_finish or docx_abort.
  t.push_back({.name = "docx_temp_path", .shape = CommandThread, .args = {}, .answer = kString,
               .run = cmd_docx_temp_path});
  // docx_path is a confined_path, so a path sent back by the page is held to stricter rules than
  // an ordinary one. The offset is a 64-bit unsigned number: it cannot be negative, and it can go
  // beyond the 4 GiB that a u32 would reach.
  t.push_back({.name = "docx_append", .shape = CommandThread,
               .args = {confined_path("docx_path", "FILE.BAD_PATH"), text("data_b64"), opt(u64("offset"))},
               .answer = kNull, .run = cmd_docx_append});
  // Both paths fail with FILE.BAD_PATH, so the target path brings a text of its own that tells the
  // user it is the target that was refused. It is a plain path and not a confined one, unlike
  // docx_path.
  t.push_back({.name = "docx_finish", .shape = CommandThread,
               .args = {confined_path("docx_path", "FILE.BAD_PATH"), path("out_path", "FILE.BAD_PATH", "目标路径不合法"),
                        opt(u64("expected_bytes"))}, .answer = kString, .run = cmd_docx_finish});
  t.push_back({.name = "docx_abort", .shape = CommandThread,
               .args = {confined_path("docx_path", "FILE.BAD_PATH")},
               .answer = kNull, .run = cmd_docx_abort});
  // A bare file name is asked for, not a path, because the command itself supplies the location
  // and answers the full result as a string.
  t.push_back({.name = "temp_file_path", .shape = CommandThread,
               .args = {file_name("name", "FILE.BAD_NAME")},
               .answer = kString, .run = cmd_temp_file_path});

  t.push_back({.name = "list_generated_files", .shape = Job,
               .args = {path("dir", "DIR.READ_FAILED")},
               .answer = list_of<GeneratedFile>, .job = job_list_generated_files,
               .limit_secs = 0, .error_mode = JobErrorMode::Own, .texts = &job_texts::kListGenerated});
  t.push_back({.name = "inspect_docx", .shape = CommandThread,
               .args = {path("path", "DOCX.OPEN_FAILED")},
               .answer = one_of<docx::DocxInfo>, .run = docx::cmd_inspect_docx});

  // ---- DOCX toolbox and tool histories --------------------------------------------------
  t.push_back({.name = "merge_docx", .shape = Job,
               .args = {paths("paths", "DOCX.OPEN_FAILED"), path("out_path", "DOCX.WRITE_FAILED"),
                        boolean("use_first_header"), boolean("restart_page_num")},
               .answer = one_of<docx::MergeResult>, .job = docx::job_merge_docx, .limit_secs = 0,
               .error_mode = JobErrorMode::Own,
               .texts = &job_texts::kMergeDocx});
  // The start page is unsigned, so a negative page is ruled out by the type. Zero still fits, and
  // what it means is up to the job.
  t.push_back({.name = "rebuild_docx", .shape = Job,
               .args = {path("path", "DOCX.OPEN_FAILED"), path("out_path", "DOCX.WRITE_FAILED"), u32("start_page")},
               .answer = one_of<docx::RebuildResult>, .job = docx::job_rebuild_docx, .limit_secs = 0,
               .error_mode = JobErrorMode::Own,
               .texts = &job_texts::kRebuildDocx});
  // The types narrow the numbers but do not settle their range. A quality of 300 does not fit a
  // u8, while 200 does, so the job has to deal with values above the scale it uses.
  t.push_back({.name = "compress_docx", .shape = Job,
               .args = {path("path", "DOCX.OPEN_FAILED"), path("out_path", "DOCX.WRITE_FAILED"), text("format"),
                        u8("quality"), u32("resolution_pct")},
               .answer = one_of<compress::DocxCompression>, .job = compress::job_compress_docx, .limit_secs = 0,
               .error_mode = JobErrorMode::Own,
               .texts = &job_texts::kCompressDocx});
  // Reading and writing fail with different codes: COMPRESS.READ_FAILED belongs to the source and
  // DIR.CREATE_FAILED to the output folder. Format, quality and width carry no code of their own.
  t.push_back({.name = "compress_image", .shape = CommandThread,
               .args = {path("path", "COMPRESS.READ_FAILED"), text("format"), u8("quality"), u32("max_width"),
                        path("out_dir", "DIR.CREATE_FAILED")},
               .answer = one_of<compress::ImageCompression>, .run = compress::cmd_compress_image});
  // This variant writes into a folder and runs as a job without a time limit. The two below have
  // no output folder, run on the command thread and hand the pictures back in their answers.
  t.push_back({.name = "extract_docx_images_to", .shape = Job,
               .args = {path("path", "DOCX.OPEN_FAILED"), path("out_dir", "DIR.CREATE_FAILED")},
               .answer = list_of<docx::ExtractedImage>, .job = docx::job_extract_docx_images_to, .limit_secs = 0,
               .error_mode = JobErrorMode::Own,
               .texts = &job_texts::kExtractDocx});
  t.push_back({.name = "extract_docx_images", .shape = CommandThread, .args = {path("path", "DOCX.OPEN_FAILED")},
               .answer = list_of<docx::DocxMedia>, .run = docx::cmd_extract_docx_images});
  t.push_back({.name = "extract_docx_images_named", .shape = CommandThread, .args = {path("path", "DOCX.OPEN_FAILED")},
               .answer = list_of<docx::DocxCellPicture>, .run = docx::cmd_extract_docx_images_named});
  // The histories come in pairs: a get row naming the record shape and a save row naming the check
  // for the same records. A new tool history needs both, and a changed shape needs a matching
  // change in its check.
  t.push_back({.name = "get_rebuild_history", .shape = CommandThread, .args = {},
               .answer = history_list(kRebuildRecord), .run = cmd_get_rebuild_history});
  t.push_back({.name = "get_merge_history", .shape = CommandThread, .args = {}, .answer = history_list(kMergeRecord),
               .run = cmd_get_merge_history});
  t.push_back({.name = "get_compress_history", .shape = CommandThread, .args = {},
               .answer = history_list(kCompressRecord), .run = cmd_get_compress_history});
  t.push_back({.name = "get_gen_docx_history", .shape = CommandThread, .args = {},
               .answer = history_list(kGenDocxRecord), .run = cmd_get_gen_docx_history});
  t.push_back({.name = "get_extract_history", .shape = CommandThread, .args = {},
               .answer = history_list(kExtractRecord), .run = cmd_get_extract_history});
  // The page sends the records in one argument, checked as a whole by a single function, and gets
  // null back. A page that wants to see the stored list has to ask for it with the get command.
  t.push_back({.name = "save_rebuild_history", .shape = CommandThread,
               .args = {record("records", check_rebuild_records)},
               .answer = kNull, .run = cmd_save_rebuild_history});
  t.push_back({.name = "save_merge_history", .shape = CommandThread, .args = {record("records", check_merge_records)},
               .answer = kNull, .run = cmd_save_merge_history});
  t.push_back({.name = "save_compress_history", .shape = CommandThread,
               .args = {record("records", check_compress_records)},
               .answer = kNull, .run = cmd_save_compress_history});
  t.push_back({.name = "save_gen_docx_history", .shape = CommandThread,
               .args = {record("records", check_gen_docx_records)},
               .answer = kNull, .run = cmd_save_gen_docx_history});
  t.push_back({.name = "save_extract_history", .shape = CommandThread,
               .args = {record("records", check_extract_records)},
               .answer = kNull, .run = cmd_save_extract_history});
  // The folder is remembered as text, not written to: any text is kept.
  t.push_back({.name = "set_last_output_dir", .shape = CommandThread,
               .args = {stored_path("path", "FILE.WRITE_FAILED")},
               .answer = kNull, .run = cmd_set_last_output_dir});
  t.push_back({.name = "default_output_dir", .shape = CommandThread, .args = {}, .answer = kString,
               .run = cmd_default_output_dir});

  // The helpers that refer to t went out of scope with their blocks, so returning it leaves no
  // reference behind.
  return t;
}

// A row that cannot run is a programming error: stop at start rather than at the first call.
void check_table(const std::vector<CommandSpec>& t) {
  // The set holds views of the names inside the rows and does not copy them. That works because
  // the table is const here and outlives the set.
  std::unordered_set<std::string_view> names;
  for (const auto& s : t) {
    // insert reports false in .second when the name is already there, so a second row called
    // tag_list is refused. For a job, comparing the two null tests with != demands exactly one
    // function: none gives false != false, both give true != true, and either way the row fails.
    // Other shapes need run.
    const bool ok = names.insert(s.name).second &&
                    (s.shape == Job ? ((s.job != nullptr) != (s.db_job != nullptr) && s.texts != nullptr)
                                    : s.run != nullptr);
    // The test covers the name, the function and, for jobs, the texts. Limits, modes, codes and
    // arguments are not looked at, so those rest on whoever writes the row.
    if (!ok) {
      // A string view need not end in a zero byte, so the length is passed along through %.*s.
      // That precision must be an int, hence the cast from size_t.
      std::fprintf(stderr, "fatal: bad command table row %.*s\n", static_cast<int>(s.name.size()), s.name.data());
      // abort ends the process at once, without unwinding or returning, so the loop stops at the
      // first bad row and later ones are not reported until that one is corrected.
      std::abort();
    }
  }
}

}  // namespace

// Hands out the one shared table by const reference. Callers may keep references to rows, because
// the table is not changed after it is built and lives until the program ends.
const std::vector<CommandSpec>& command_table() {
  // A static local is initialised on the first call, and the language guarantees that this happens
  // once even when several threads arrive together. The check runs at that moment, so the function
  // has to be called during start-up for a bad row to stop the program there.
  static const std::vector<CommandSpec> table = [] {
    auto t = build_table();
    // The check comes before the table is handed over, so no caller can see rows that have not
    // passed it.
    check_table(t);
    return t;
  }();
  return table;
}

}  // namespace qm
