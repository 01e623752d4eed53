/*
 * Brings a case database up to the current schema, then tidies what the SQL steps left behind.
 * migrate reads user_version, runs the missing steps in order, drops leftover columns and last
 * rewrites the stored shot paths. The last two work on the tables as the steps leave them, so they
 * must come after. The first error from a stage is returned and the stages after it do not run.
 */
#include "db/migrate.h"

#include <cstdio>
#include <algorithm>
#include <vector>

#include "db/row_reader.h"

namespace qm {

namespace {

[[nodiscard]] Result<std::vector<std::string>> column_names(Sqlite& db, std::string_view table) {
  auto st = TRY(db.prepare_once("PRAGMA table_info(" + std::string(table) + ")"));
  std::vector<std::string> names;
  TRY(st.each([&](Stmt&) -> DbResult {
    names.push_back(st.opt_text(1).value_or(""));
    return {};
  }));
  return names;
}

// Columns of older layouts that the steps could not remove themselves; each drop commits
// on its own.
[[nodiscard]] DbResult drop_columns(Sqlite& db, std::string_view table, std::initializer_list<std::string_view> drops) {
  auto names = TRY(column_names(db, table));
  for (std::string_view col : drops) {
    // Dropping an absent column is an error in SQLite, so the name is looked up first.
    if (std::find(names.begin(), names.end(), col) == names.end()) continue;
    if (auto r = db.exec("ALTER TABLE " + std::string(table) + " DROP COLUMN " + std::string(col)); !r) {
      return fail_uncoded("删列 " + std::string(col) + " 失败: " + r.error().detail);
    }
  }
  return {};
}

struct ShotPaths {
  int64_t id;
  std::string rel_path;
  std::string thumb;
};

// Stored shot paths become relative to the case folder with forward slashes. Two rows whose
// paths meet keep one: the one rewritten later wins, and the one it replaces is named on
// stderr so the loss can be traced.
[[nodiscard]] DbResult normalize_shot_paths(Sqlite& db, const std::string& case_dir) {
  std::string prefix = case_dir;
  for (char& c : prefix) {
    if (c == '\\') c = '/';
  }
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();

  // All rows are read before the first is changed, so the updates below do not run under an open
  // SELECT on the same table; the inner block ends that statement.
  std::vector<ShotPaths> rows;
  {
    auto st = TRY(db.prepare_once("SELECT id, rel_path, COALESCE(thumb_rel_path,'') FROM shots"));
    TRY(st.each([&](Stmt&) -> DbResult {
      RowReader r(st);
      rows.push_back({r.integer(0), r.text(1), r.text(2)});
      TRY(r.status());
      return {};
    }));
  }
  for (const auto& r : rows) {
    const std::string rel = normalize_case_rel_path(r.rel_path, prefix);
    const std::string thumb = normalize_case_rel_path(r.thumb, prefix);
    if (rel == r.rel_path && thumb == r.thumb) continue;
    auto holder = TRY(db.prepare("SELECT id FROM shots WHERE rel_path=?1 AND id<>?2"));
    holder.bind(1, rel).bind(2, r.id);
    auto found = TRY(holder.step());
    if (found) {
      std::fprintf(stderr, "#[migrate] shot %lld removed: its path %s now belongs to shot %lld\n",
                   static_cast<long long>(holder.opt_int(0).value_or(0)), rel.c_str(),
                   static_cast<long long>(r.id));
    }
    // OR REPLACE deletes the row a unique constraint would clash with rather than failing, so the
    // lookup above must come first, while that row's id can still be read.
    auto up = TRY(db.prepare("UPDATE OR REPLACE shots SET rel_path=?2, thumb_rel_path=?3 WHERE id=?1"));
    up.bind(1, r.id).bind(2, rel).bind(3, thumb);
    if (auto done = up.run(); !done) return done;
  }
  return {};
}

}  // namespace

std::string normalize_case_rel_path(std::string_view stored, std::string_view prefix) {
  if (stored.empty()) return {};
  std::string p(stored);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  if (p.starts_with("//?/")) p.erase(0, 4);
  // The "/" after the prefix must match too: with prefix "D:/case", "\\?\D:\case\shots\a.png"
  // becomes "shots/a.png", while "D:/case2/a.png" stays whole.
  if (!prefix.empty() && p.size() > prefix.size() && p.starts_with(prefix) && p[prefix.size()] == '/') {
    p.erase(0, prefix.size() + 1);
  }
  return p;
}

DbResult run_migration_steps(Sqlite& db, int from, int to) {
  for (int k = from + 1; k <= to; ++k) {
    if (auto r = db.exec("BEGIN DEFERRED"); !r) return fail_uncoded("开启迁移事务失败: " + r.error().detail);
    const auto fail = [&](std::string text) -> DbResult {
      (void)db.exec("ROLLBACK");
      return fail_uncoded(std::move(text));
    };
    const std::string v = std::to_string(k);
    if (auto r = db.exec(migration_step_sql(k)); !r) return fail("迁移到 v" + v + " 失败: " + r.error().detail);
    // user_version is part of the transaction, so it and the step's changes commit or roll back
    // together: going from 27 to 29, a failure in step 29 leaves 28, and the next run starts at
    // 29.
    if (auto r = db.exec("PRAGMA user_version = " + v); !r) return fail("写 user_version=" + v + " 失败: " + r.error().detail);
    if (auto r = db.exec("COMMIT"); !r) return fail("提交迁移失败: " + r.error().detail);
  }
  return {};
}

DbResult migrate(Sqlite& db, const std::string& case_dir) {
  int64_t version = 0;
  if (auto v = db.query_int("PRAGMA user_version"); v && *v) version = **v;
  if (version > kSchemaVersion - 1) return {};
  if (auto r = run_migration_steps(db, static_cast<int>(version), kSchemaVersion); !r) return r;
  if (auto r = drop_columns(db, "shots", {"actual_time", "width", "height", "size_bytes"}); !r) return r;
  if (auto r = drop_columns(db, "projects", {"assemble", "compress"}); !r) return r;
  return normalize_shot_paths(db, case_dir);
}

}  // namespace qm
