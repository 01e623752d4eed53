/*
 * Brings a case's database and screenshot folders into their current form, then reads the whole
 * case into one CaseSnapshot. read_case_snapshot creates a missing case record, runs the two
 * repairs and only then loads rows, so the snapshot shows the repaired paths.
 * repair_legacy_shot_dirs works project by project, moving folders on disk first and changing the
 * rows that name them afterwards; a rerun can therefore pick up from whatever the disk already
 * holds. Database errors end the call, while a failed move of a single entry or a failed video
 * path repair does not.
 */
#include "db/case_snapshot.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "db/repo/case_file_guard.h"
#include "db/repo/case_paths.h"
#include "db/repo/video_originals.h"
#include "db/row_reader.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace qm {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLegacyShots = "截图";
constexpr std::string_view kLegacyRaw = "z原始";
// A prefix, not a whole name: what follows it is carried over, so "a缩放800" becomes "scaled-800".
constexpr std::string_view kLegacyScaled = "a缩放";

// Looks at the entry itself without following links, so a dangling link still counts as taken and
// no rename lands on it. A status that cannot be read counts as absent.
bool exists_entry(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Collects the entries before the caller renames any, since changing a folder while iterating over
// it may skip or repeat entries. A missing or unreadable folder gives an empty list.
std::vector<fs::path> list_dir(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
  return out;
}

// Rewrites the stored paths that begin with from: the beginning is compared as text (never as
// a LIKE pattern, where "_" and "%" in a folder name would match other folders) and only the
// beginning is replaced.
[[nodiscard]] DbResult replace_path_prefix(Sqlite& db, const char* column, const std::string& from,
                                         const std::string& to) {
  // SQLite's length and substr count characters, not bytes, and substr starts at 1. With from
  // "截图/z原始/" (7 characters) and to "shots/raw/", "截图/z原始/1.png" keeps its text from character 8
  // and becomes "shots/raw/1.png". A column name cannot be bound, so it is joined into the text
  // and must be a fixed name. NULL values do not match and stay.
  const std::string sql = std::string("UPDATE shots SET ") + column + "=?2 || substr(" + column +
                          ", length(?1)+1) WHERE substr(" + column + ", 1, length(?1))=?1";
  auto st = TRY(db.prepare(sql));
  st.bind(1, from).bind(2, to);
  return st.run();
}

}  // namespace

DbResult repair_legacy_shot_dirs(Sqlite& db, const std::string& case_dir) {
  std::vector<std::pair<std::string, std::string>> items;
  {
    // Read to the end in its own block, so that this statement is finished before the loop below
    // updates the same table.
    auto st = TRY(db.prepare("SELECT id, screenshot_dir FROM projects"));
    TRY(st.each([&](Stmt&) -> DbResult {
      RowReader r(st);
      items.emplace_back(r.text(0), r.text(1));
      TRY(r.status());
      return {};
    }));
  }
  for (const auto& [id, folder] : items) {
    if (stored_path_fault(folder)) continue;  // it would name another folder than it shows
    // Trailing separators are dropped so that the last component can be compared: "p1/截图/" gives
    // old "p1/截图" and renamed "p1/shots".
    std::string old = folder;
    while (!old.empty() && (old.back() == '/' || old.back() == '\\')) old.pop_back();
    const size_t sep = old.find_last_of("/\\");
    const std::string_view last = sep == std::string::npos ? std::string_view(old) : std::string_view(old).substr(sep + 1);
    if (last != kLegacyShots) continue;
    const std::string renamed = old.substr(0, old.size() - kLegacyShots.size()) + "shots";
    const fs::path old_abs = resolve_stored(case_dir, old);
    const fs::path new_abs = resolve_stored(case_dir, renamed);
    // The folders come from the database: only the case's own are renamed.
    if (!inside_case_folder(case_dir, old_abs.string()) || !inside_case_folder(case_dir, new_abs.string())) continue;

    // When the old folder is absent, an earlier run may have moved it without committing the rows,
    // so the steps below still run.
    if (exists_entry(old_abs)) {
      if (exists_entry(new_abs)) {
        for (const auto& entry : list_dir(old_abs)) {
          const fs::path target = new_abs / entry.filename();
          // rename would replace an existing file, so the entry already in the new folder wins and
          // the other stays where it is.
          if (exists_entry(target)) continue;
          std::error_code ec;
          fs::rename(entry, target, ec);
        }
        std::error_code ec;
        fs::remove(old_abs, ec);  // only when empty
      } else {
        std::error_code ec;
        fs::rename(old_abs, new_abs, ec);
        if (ec) {
          return fail_uncoded("迁移截图目录失败 " + old_abs.string() + ": " + os_error_text(ec.value()));
        }
      }
    }
    // Lists the new folder whichever way it came about, which also completes subfolder renames
    // that an earlier run left undone.
    for (const auto& entry : list_dir(new_abs)) {
      const std::string name = to_valid_utf8(entry.filename().string());
      std::string wanted;
      if (name == kLegacyRaw) {
        wanted = "raw";
      } else if (name.starts_with(kLegacyScaled)) {
        wanted = "scaled-" + name.substr(kLegacyScaled.size());
      } else {
        continue;
      }
      const fs::path target = new_abs / wanted;
      if (exists_entry(target)) continue;
      std::error_code ec;
      fs::rename(entry, target, ec);
    }

    // The item's folder and its shots' paths change together or not at all: a failure leaves
    // the rows as they were, and the next open finds the moved folder and tries again.
    Transaction tx(db);
    if (auto r = tx.begin(); !r) return r;
    auto up = TRY(db.prepare("UPDATE projects SET screenshot_dir=?2 WHERE id=?1"));
    up.bind(1, id).bind(2, renamed);
    if (auto r = up.run(); !r) return r;

    // The closing slash limits the match to the whole folder name; the paths are built on old,
    // without the trailing separators the project row may have.
    const std::string raw_from = old + "/" + std::string(kLegacyRaw) + "/";
    const std::string raw_to = renamed + "/raw/";
    for (const char* column : {"rel_path", "thumb_rel_path", "voice_rel_path"}) {
      if (auto r = replace_path_prefix(db, column, raw_from, raw_to); !r) return r;
    }
    // No closing slash here: the rest of the folder name follows the prefix directly, matching the
    // renames on disk above.
    if (auto r = replace_path_prefix(db, "rel_path", old + "/" + std::string(kLegacyScaled), renamed + "/scaled-"); !r) {
      return r;
    }
    if (auto r = tx.commit(); !r) return r;
  }
  return {};
}

Result<CaseSnapshot> read_case_snapshot(Sqlite& db, const std::string& default_name,
                                        const std::string& case_dir) {
  auto first = TRY(load_case_info(db));
  if (!first) {
    CaseInfo c;
    c.id = "case-1";
    c.name = default_name;
    c.created_ms = c.updated_ms = now_ms();
    TRY(ensure_case_info(db, c));
  }
  TRY(repair_legacy_shot_dirs(db, case_dir));
  // Unlike the folder repair, a failure here is passed over and the case still loads.
  if (auto n = repair_in_case_file_names(db, case_dir, false); n && *n > 0) {
    std::fprintf(stderr, "#[case] 视频路径自愈：修正 %llu 条记录（改用案件内副本）\n", static_cast<unsigned long long>(*n));
  }

  CaseSnapshot snap;
  // Read again rather than reusing the first result, which is empty when the record was just
  // created.
  auto info = TRY(load_case_info(db));
  if (!info) return fail_uncoded(std::string("案件数据未初始化"));
  snap.info = std::move(*info);
  {
    auto st = TRY(db.prepare("SELECT " + project_columns() + " FROM projects"));
    TRY(st.each([&](Stmt&) -> DbResult {
      auto p = TRY(load_project_row(st));
      snap.projects.push_back(std::move(p));
      return {};
    }));
  }
  for (auto& p : snap.projects) {
    auto videos = TRY(load_project_videos(db, p.id));
    p.videos = std::move(videos);
  }
  auto marks = TRY(load_watermarks(db, snap.info.id));
  snap.watermarks = std::move(marks);
  for (const auto& p : snap.projects) {
    auto overrides = TRY(load_project_watermarks(db, p.id));
    std::move(overrides.begin(), overrides.end(), std::back_inserter(snap.project_watermarks));
    auto templates = TRY(load_watermark_templates(db, p.id));
    std::move(templates.begin(), templates.end(), std::back_inserter(snap.watermark_templates));
  }
  auto notes = TRY(load_case_notes(db, snap.info.id));
  snap.notes = std::move(notes);
  // Changes only the loaded projects; the rows keep their stored folders.
  for (auto& p : snap.projects) p = resolve_project_dirs(case_dir, std::move(p));
  return snap;
}

}  // namespace qm
