/*
 * Keeps five run histories and the last output folder as small files in the application data
 * directory. The history commands are thin: each passes its HistoryStore to get_history,
 * save_history or check_records, which do the work for all five. Reading and saving both go
 * through the readers of history_records, so a list is held to the same record shape in either
 * direction. The output folder takes a separate path: cmd_set_last_output_dir writes it unchecked,
 * and remembered_output_dir judges it when it is asked for.
 */
#include "commands/history/history_commands.h"

#include <sys/stat.h>

#include <cstdio>

#include "commands/history/history_records.h"
#include "lib/text.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace qm {

namespace {

// Despite its ending this file holds the bare trimmed path, not JSON, and is read back as plain
// text.
constexpr const char* kLastOutputDirFile = "last-output-dir.json";
// The text the folder lookups answer with when a folder cannot be found.
constexpr const char* kUnknownPath = "unknown path";

// What sets one history apart from another: its command names for the log, its file name and its
// record shape. A further history needs a store here, a shape in history_records and its own get,
// save and check functions.
struct HistoryStore {
  std::string_view get_command;
  std::string_view save_command;
  std::string_view file;
  // Only bound at start-up, not read, so it does not matter which source file's globals are set up
  // first.
  const HistoryRecordShape& record;
  bool logs;  //!< only the re-flow store writes "[history]" lines
};

const HistoryStore kRebuildStore{"get_rebuild_history", "save_rebuild_history", "rebuild-history.json", kRebuildRecord,
                                 true};
const HistoryStore kMergeStore{"get_merge_history", "save_merge_history", "merge-history.json", kMergeRecord, false};
const HistoryStore kCompressStore{"get_compress_history", "save_compress_history", "compress-history.json",
                                  kCompressRecord, false};
const HistoryStore kGenDocxStore{"get_gen_docx_history", "save_gen_docx_history", "gen-docx-history.json",
                                 kGenDocxRecord, false};
const HistoryStore kExtractStore{"get_extract_history", "save_extract_history", "extract-history.json",
                                 kExtractRecord, false};

// Builds the whole line first and writes it with one call. A failed write is ignored, since
// logging must not make a command fail.
void history_line(const HistoryStore& store, const std::string& text) {
  if (!store.logs) return;
  const std::string line = "[history] " + text + "\n";
  (void)std::fwrite(line.data(), 1, line.size(), stderr);
}

AppError no_app_data_dir() { return app_error_new("SYS.NO_APP_DATA_DIR", kUnknownPath); }

AppError os_failure(std::string code, int err, const std::string& path) {
  return app_error_with_params(std::move(code), os_error_text(err), "path", path);
}

// Tells three outcomes apart: no file gives an empty list, unreadable or non-UTF-8 bytes give
// FILE.READ_FAILED, and text that is not a list of this store's records gives FILE.PARSE_FAILED.
[[nodiscard]] CmdResult get_history(const HistoryStore& store) {
  history_line(store, std::string(store.get_command) + " 调用");
  const std::string dir = app_data_dir();
  if (dir.empty()) return fail(no_app_data_dir());
  const std::string path = join_path(dir, std::string(store.file));
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) {
    history_line(store, "文件不存在: " + path);
    return json::array();
  }
  auto text = read_file(path);
  if (!text) return fail(os_failure("FILE.READ_FAILED", text.error(), path));
  // The repair serves as a test: a text it would change is refused, so altered characters are not
  // shown and later saved back as if they were the user's.
  if (to_valid_utf8(*text) != *text) {
    return fail(app_error_with_params("FILE.READ_FAILED", "stream did not contain valid UTF-8", "path", path));
  }
  auto list = read_history_text(*text, store.record);
  if (!list) return fail(app_error_with_params("FILE.PARSE_FAILED", std::move(list.error()), "path", path));
  return json(*list);
}

// Works through the list, the directory and the file in that order, so a list that does not fit
// the shape is refused before anything on disk is touched. The new list replaces the stored one;
// nothing is merged or appended.
[[nodiscard]] CmdResult save_history(const HistoryStore& store, const Args& args) {
  // The dispatcher has read the list already; this only rebuilds it in field order.
  auto list = read_history_list(args.raw("records"), store.record);
  if (!list) return fail_text(std::move(list.error().reason));
  history_line(store, std::string(store.save_command) + " 调用, 条数=" + std::to_string(list->size()));
  const std::string dir = app_data_dir();
  if (dir.empty()) return fail(no_app_data_dir());
  if (auto r = create_dir_all(dir); !r) return fail(os_failure("DIR.CREATE_FAILED", r.error(), dir));
  const std::string path = join_path(dir, std::string(store.file));
  if (auto r = write_file_atomic(path, write_history_text(*list)); !r) {
    return fail(os_failure("FILE.WRITE_FAILED", r.error(), path));
  }
  history_line(store, "已写入: " + path);
  return json(nullptr);
}

// Uses the same reader as save_history and drops the list it builds, so the check and the save
// agree on what is valid. An empty result means the argument is accepted.
std::optional<std::string> check_records(const json& v, const HistoryStore& store) {
  auto list = read_history_list(v, store.record);
  if (!list) return std::move(list.error().reason);
  return std::nullopt;
}

// The remembered folder when it still names a folder; a relative text would depend on the
// process's working directory and is passed over like any other unusable text.
std::optional<std::string> remembered_output_dir() {
  const std::string dir = app_data_dir();
  if (dir.empty()) return std::nullopt;
  auto text = read_file(join_path(dir, kLastOutputDirFile));
  if (!text || to_valid_utf8(*text) != *text) return std::nullopt;
  const std::string folder(trim_unicode_space(*text));
  // The empty test must come before folder[0]. A zero byte is refused because stat stops at it:
  // "/tmp\0x" would be tested as "/tmp" but returned whole.
  if (folder.empty() || folder[0] != '/' || folder.find('\0') != std::string::npos) return std::nullopt;
  struct stat st{};
  // stat follows links, so a link to a folder is accepted while a plain file is not.
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return folder;
}

}  // namespace

CmdResult cmd_get_rebuild_history(CallCtx&, const Args&) { return get_history(kRebuildStore); }
CmdResult cmd_get_merge_history(CallCtx&, const Args&) { return get_history(kMergeStore); }
CmdResult cmd_get_compress_history(CallCtx&, const Args&) { return get_history(kCompressStore); }
CmdResult cmd_get_gen_docx_history(CallCtx&, const Args&) { return get_history(kGenDocxStore); }
CmdResult cmd_get_extract_history(CallCtx&, const Args&) { return get_history(kExtractStore); }

CmdResult cmd_save_rebuild_history(CallCtx&, const Args& args) { return save_history(kRebuildStore, args); }
CmdResult cmd_save_merge_history(CallCtx&, const Args& args) { return save_history(kMergeStore, args); }
CmdResult cmd_save_compress_history(CallCtx&, const Args& args) { return save_history(kCompressStore, args); }
CmdResult cmd_save_gen_docx_history(CallCtx&, const Args& args) { return save_history(kGenDocxStore, args); }
CmdResult cmd_save_extract_history(CallCtx&, const Args& args) { return save_history(kExtractStore, args); }

std::optional<std::string> check_rebuild_records(const json& v) { return check_records(v, kRebuildStore); }
std::optional<std::string> check_merge_records(const json& v) { return check_records(v, kMergeStore); }
std::optional<std::string> check_compress_records(const json& v) { return check_records(v, kCompressStore); }
std::optional<std::string> check_gen_docx_records(const json& v) { return check_records(v, kGenDocxStore); }
std::optional<std::string> check_extract_records(const json& v) { return check_records(v, kExtractStore); }

// Does not test whether the folder exists. An empty or unusable text is stored all the same and
// passed over on the next lookup, so saving an empty path in effect forgets the folder.
CmdResult cmd_set_last_output_dir(CallCtx&, const Args& args) {
  // Without an application data directory there is nowhere of the user's to keep it: the
  // process's working directory is no such place.
  const std::string dir = app_data_dir();
  if (dir.empty()) return fail(no_app_data_dir());
  if (auto r = create_dir_all(dir); !r) return fail(os_failure("DIR.CREATE_FAILED", r.error(), dir));
  const std::string path = join_path(dir, kLastOutputDirFile);
  if (auto r = write_file_atomic(path, trim_unicode_space(args.text("path"))); !r) {
    return fail(os_failure("FILE.WRITE_FAILED", r.error(), path));
  }
  return json(nullptr);
}

// Takes the first source that yields something. The remembered path has already passed the UTF-8
// test; the other two are converted because a JSON text has to be UTF-8. The command fails only
// when all three are empty.
CmdResult cmd_default_output_dir(CallCtx&, const Args&) {
  if (auto remembered = remembered_output_dir()) return json(std::move(*remembered));
  if (std::string docs = documents_dir(); !docs.empty()) return json(to_valid_utf8(docs));
  if (std::string home = home_dir(); !home.empty()) return json(to_valid_utf8(home));
  return fail(app_error_new("DIR.NO_DOCUMENTS_DIR", kUnknownPath));
}

}  // namespace qm
