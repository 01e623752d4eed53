#include "db/repo/shot_tag_links.h"

#include <algorithm>
#include <map>

#include "db/repo/shot_repo.h"
#include "db/repo/tag_repo.h"
#include "lib/app_error.h"

namespace qm {

namespace {

using Fail = std::unexpected<std::string>;

//! The ids as the text of a JSON array of strings, for json_each.
std::string json_text_array(const std::vector<std::string>& items) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += '"';
    for (const char ch : items[i]) {
      const auto c = static_cast<unsigned char>(ch);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += ch;
      } else if (c < 0x20) {
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      } else {
        out += ch;
      }
    }
    out += '"';
  }
  return out + "]";
}

//! "(?n,?n+1,0,?n+2,?n+3)" groups for count pairs, numbered from 1.
std::string link_insert_sql(size_t count) {
  std::string sql = "INSERT INTO shot_tag_links (shot_id,tag_id,is_primary,created_ms,updated_ms) VALUES ";
  for (size_t i = 0; i < count; ++i) {
    const size_t n = 4 * i;
    if (i) sql += ',';
    sql += "(?" + std::to_string(n + 1) + ",?" + std::to_string(n + 2) + ",0,?" + std::to_string(n + 3) + ",?" +
           std::to_string(n + 4) + ")";
  }
  return sql + " ON CONFLICT(shot_id,tag_id) DO NOTHING";
}

//! "... AND tag_id IN (?2,?3,...)" with one placeholder per tag.
std::string link_delete_sql(size_t tags) {
  std::string sql = "DELETE FROM shot_tag_links WHERE shot_id=?1 AND tag_id IN (";
  for (size_t i = 0; i < tags; ++i) sql += (i ? ",?" : "?") + std::to_string(i + 2);
  return sql + ")";
}

//! Runs one bound write and answers the rows it changed.
std::expected<int64_t, std::string> changed(Sqlite& db, Stmt& st) {
  if (auto r = st.run(); !r) return Fail(r.error());
  return db.changes();
}

std::expected<void, std::string> mark_primary(Sqlite& db, int64_t shot_id, int64_t tag_id, int64_t now) {
  auto st = db.prepare("UPDATE shot_tag_links SET is_primary=1, updated_ms=?3 WHERE shot_id=?1 AND tag_id=?2");
  if (!st) return Fail(st.error());
  st->bind(1, shot_id).bind(2, tag_id).bind(3, now);
  if (auto r = st->run(); !r) return Fail(r.error());
  return {};
}

}  // namespace

std::expected<ShotTagLinks, std::string> load_shot_tag_links(Sqlite& db, int64_t shot_id) {
  auto st = db.prepare("SELECT tag_id, is_primary FROM shot_tag_links WHERE shot_id = ?1 ORDER BY created_ms, tag_id");
  if (!st) return Fail(st.error());
  st->bind(1, shot_id);
  ShotTagLinks links{.shot_id = shot_id};
  auto done = st->each([&](Stmt& row) -> DbResult {
    auto tag = row.get_int(0);
    if (!tag) return std::unexpected(tag.error());
    auto primary = row.get_int(1);
    if (!primary) return std::unexpected(primary.error());
    links.tag_ids.push_back(*tag);
    if (*primary == 1) links.primary_tag_id = *tag;
    return {};
  });
  if (!done) return Fail(done.error());
  return links;
}

std::expected<std::vector<ShotTagLinks>, std::string> shot_tags_map(Sqlite& db,
                                                                    const std::vector<std::string>& project_ids) {
  static constexpr const char* kSelect =
      "SELECT l.shot_id, l.tag_id, l.is_primary FROM shot_tag_links l JOIN shots s ON s.id = l.shot_id "
      "JOIN video_files vf ON vf.id = s.file_id JOIN videos v ON v.id = vf.video_id ";
  static constexpr const char* kOrder = " ORDER BY l.shot_id, l.created_ms, l.tag_id";
  auto st = project_ids.empty()
                ? db.prepare(std::string(kSelect) + kOrder)
                : db.prepare(std::string(kSelect) +
                             "JOIN projects p ON p.id = v.project_id WHERE p.id IN (SELECT value FROM json_each(?1))" +
                             kOrder);
  if (!st) return Fail(st.error());
  if (!project_ids.empty()) st->bind(1, json_text_array(project_ids));
  std::vector<ShotTagLinks> out;
  auto done = st->each([&](Stmt& row) -> DbResult {
    auto shot = row.get_int(0);
    if (!shot) return std::unexpected(shot.error());
    auto tag = row.get_int(1);
    if (!tag) return std::unexpected(tag.error());
    auto primary = row.get_int(2);
    if (!primary) return std::unexpected(primary.error());
    if (out.empty() || out.back().shot_id != *shot) out.push_back({.shot_id = *shot});
    out.back().tag_ids.push_back(*tag);
    if (*primary == 1) out.back().primary_tag_id = *tag;
    return {};
  });
  if (!done) return Fail(done.error());
  return out;
}

std::expected<ShotTagLinks, std::string> shot_tags_set(Sqlite& db, int64_t shot_id, const std::vector<int64_t>& tag_ids,
                                                      std::optional<int64_t> primary_tag_id) {
  if (auto r = ensure_shot_exists(db, shot_id); !r) return Fail(r.error());
  for (const int64_t tag : tag_ids) {
    if (auto r = ensure_tag_exists(db, tag); !r) return Fail(r.error());
  }
  if (primary_tag_id && std::ranges::find(tag_ids, *primary_tag_id) == tag_ids.end()) {
    return Fail("TAG.PRIMARY_INVALID|主分类 " + std::to_string(*primary_tag_id) + " 不在该截图的标签集合内");
  }
  auto before = load_shot_tag_links(db, shot_id);
  if (!before) return Fail(before.error());
  std::map<int64_t, int64_t> created;
  {
    auto st = db.prepare("SELECT tag_id, created_ms FROM shot_tag_links WHERE shot_id = ?1");
    if (!st) return Fail(st.error());
    st->bind(1, shot_id);
    auto done = st->each([&](Stmt& row) -> DbResult {
      auto tag = row.get_int(0);
      if (!tag) return std::unexpected(tag.error());
      auto ms = row.get_int(1);
      if (!ms) return std::unexpected(ms.error());
      created[*tag] = *ms;
      return {};
    });
    if (!done) return Fail(done.error());
  }

  const int64_t now = now_ms();
  Transaction tx(db);
  if (auto r = tx.begin(); !r) return Fail(r.error());
  {
    auto st = db.prepare("DELETE FROM shot_tag_links WHERE shot_id = ?1");
    if (!st) return Fail(st.error());
    st->bind(1, shot_id);
    if (auto r = st->run(); !r) return Fail(r.error());
  }
  for (const int64_t tag : tag_ids) {
    auto st = db.prepare(
        "INSERT INTO shot_tag_links (shot_id,tag_id,is_primary,created_ms,updated_ms) VALUES (?1,?2,0,?3,?4)");
    if (!st) return Fail(st.error());
    const auto kept = created.find(tag);
    st->bind(1, shot_id).bind(2, tag).bind(3, kept == created.end() ? now : kept->second).bind(4, now);
    if (auto r = st->run(); !r) return Fail(r.error());
  }
  std::optional<int64_t> primary = primary_tag_id;
  if (!primary && before->primary_tag_id && std::ranges::find(tag_ids, *before->primary_tag_id) != tag_ids.end()) {
    primary = before->primary_tag_id;
  }
  if (primary) {
    if (auto r = mark_primary(db, shot_id, *primary, now); !r) return Fail(r.error());
  } else if (auto r = repin_primary_tag(db, shot_id); !r) {
    return Fail(r.error());
  }
  if (auto r = tx.commit(); !r) return Fail(r.error());
  return load_shot_tag_links(db, shot_id);
}

std::expected<ShotTagsApplySummary, std::string> shot_tags_apply(Sqlite& db, const std::vector<int64_t>& shot_ids,
                                                                 const std::vector<int64_t>& add_tag_ids,
                                                                 const std::vector<int64_t>& remove_tag_ids) {
  for (const int64_t tag : add_tag_ids) {
    if (auto r = ensure_tag_exists(db, tag); !r) return Fail(r.error());
  }
  const int64_t now = now_ms();
  Transaction tx(db);
  if (auto r = tx.begin(); !r) return Fail(r.error());
  for (const int64_t shot : shot_ids) {
    if (auto r = ensure_shot_exists(db, shot); !r) return Fail(r.error());
  }
  ShotTagsApplySummary sum;
  const auto shots = static_cast<int64_t>(shot_ids.size());
  if (!add_tag_ids.empty() && !shot_ids.empty()) {
    // Pairs in order: shots in list order, each with the tags in list order.
    const size_t pairs = shot_ids.size() * add_tag_ids.size();
    for (size_t first = 0; first < pairs; first += kLinkInsertChunk) {
      const size_t count = std::min(kLinkInsertChunk, pairs - first);
      auto st = count == kLinkInsertChunk ? db.prepare(link_insert_sql(count)) : db.prepare_once(link_insert_sql(count));
      if (!st) return Fail(st.error());
      for (size_t i = 0; i < count; ++i) {
        const size_t pair = first + i;
        const int n = static_cast<int>(4 * i);
        st->bind(n + 1, shot_ids[pair / add_tag_ids.size()]).bind(n + 2, add_tag_ids[pair % add_tag_ids.size()]);
        st->bind(n + 3, now).bind(n + 4, now);
      }
      auto added = changed(db, *st);
      if (!added) return Fail(added.error());
      sum.added += *added;
    }
    sum.skipped = static_cast<int64_t>(pairs) - sum.added;
  }
  if (!remove_tag_ids.empty()) {
    auto st = db.prepare_once(link_delete_sql(remove_tag_ids.size()));
    if (!st) return Fail(st.error());
    for (const int64_t shot : shot_ids) {
      st->bind(1, shot);
      for (size_t i = 0; i < remove_tag_ids.size(); ++i) st->bind(static_cast<int>(i + 2), remove_tag_ids[i]);
      auto removed = changed(db, *st);
      st->reset();
      if (!removed) return Fail(removed.error());
      sum.removed += *removed;
    }
    sum.skipped += shots * static_cast<int64_t>(remove_tag_ids.size()) - sum.removed;
  }
  for (const int64_t shot : shot_ids) {
    auto repinned = repin_primary_tag(db, shot);
    if (!repinned) return Fail(repinned.error());
    sum.repinned += *repinned ? 1 : 0;
  }
  if (auto r = tx.commit(); !r) return Fail(r.error());
  return sum;
}

std::expected<ShotTagLinks, std::string> shot_tags_primary(Sqlite& db, int64_t shot_id, int64_t tag_id) {
  if (auto r = ensure_shot_exists(db, shot_id); !r) return Fail(r.error());
  if (auto r = ensure_tag_exists(db, tag_id); !r) return Fail(r.error());
  {
    auto st = db.prepare("SELECT COUNT(*) FROM shot_tag_links WHERE shot_id=?1 AND tag_id=?2");
    if (!st) return Fail(st.error());
    st->bind(1, shot_id).bind(2, tag_id);
    auto row = st->step();
    if (!row) return Fail(row.error());
    auto n = st->get_int(0);
    st->reset();
    if (!n) return Fail(n.error());
    if (*n == 0) return Fail("TAG.PRIMARY_INVALID|该标签还没打在这张截图上，先打标再设主分类");
  }
  const int64_t now = now_ms();
  Transaction tx(db);
  if (auto r = tx.begin(); !r) return Fail(r.error());
  {
    // The former primary goes first: a shot may have only one primary link at any moment.
    auto st = db.prepare("UPDATE shot_tag_links SET is_primary=0, updated_ms=?2 WHERE shot_id=?1 AND is_primary=1");
    if (!st) return Fail(st.error());
    st->bind(1, shot_id).bind(2, now);
    if (auto r = st->run(); !r) return Fail(r.error());
  }
  if (auto r = mark_primary(db, shot_id, tag_id, now); !r) return Fail(r.error());
  if (auto r = tx.commit(); !r) return Fail(r.error());
  return load_shot_tag_links(db, shot_id);
}

std::expected<ShotTagsClearSummary, std::string> shot_tags_clear(Sqlite& db, const std::vector<int64_t>& shot_ids) {
  Transaction tx(db);
  if (auto r = tx.begin(); !r) return Fail(r.error());
  ShotTagsClearSummary sum;
  for (const int64_t shot : shot_ids) {
    if (auto r = ensure_shot_exists(db, shot); !r) return Fail(r.error());
    auto st = db.prepare("DELETE FROM shot_tag_links WHERE shot_id = ?1");
    if (!st) return Fail(st.error());
    st->bind(1, shot);
    auto n = changed(db, *st);
    if (!n) return Fail(n.error());
    sum.cleared += *n;
  }
  if (auto r = tx.commit(); !r) return Fail(r.error());
  return sum;
}

}  // namespace qm
