/*
 * Reads and rewrites the rows that link shots to tags, one of which is marked primary on a tagged
 * shot. The writers check that each shot exists and change the links inside a transaction; those
 * that answer a shot's links read them back through load_shot_tag_links after the commit. Links
 * are inserted unmarked, so setting and applying tags end by restoring the mark, through
 * mark_primary or repin_primary_tag. A link's created_ms decides its place among the shot's tags,
 * so a rewrite has to carry it over.
 */
#include "db/repo/shot_tag_links.h"

#include <algorithm>
#include <map>

#include "db/repo/shot_repo.h"
#include "db/repo/tag_repo.h"
#include "lib/app_error.h"

namespace qm {

namespace {

//! The ids as the text of a JSON array of strings, for json_each.
std::string json_text_array(const std::vector<std::string>& items) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += '"';
    for (const char ch : items[i]) {
      // Compared as unsigned, because UTF-8 bytes from 0x80 up are negative where char is signed
      // and would fall into the control range below 0x20. They are copied through unchanged.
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
    // Four numbers per pair: the second group (i = 1) has n = 4 and takes ?5 to ?8. The binding
    // loop in shot_tags_apply uses the same arithmetic and must change with it.
    const size_t n = 4 * i;
    if (i) sql += ',';
    sql += "(?" + std::to_string(n + 1) + ",?" + std::to_string(n + 2) + ",0,?" + std::to_string(n + 3) + ",?" +
           std::to_string(n + 4) + ")";
  }
  // A pair that is already linked keeps its row, with its created_ms and primary mark, and adds
  // nothing to the count of changed rows.
  return sql + " ON CONFLICT(shot_id,tag_id) DO NOTHING";
}

//! "... AND tag_id IN (?2,?3,...)" with one placeholder per tag.
std::string link_delete_sql(size_t tags) {
  std::string sql = "DELETE FROM shot_tag_links WHERE shot_id=?1 AND tag_id IN (";
  // Numbering starts at 2 because ?1 is the shot: two tags give ?2,?3.
  for (size_t i = 0; i < tags; ++i) sql += (i ? ",?" : "?") + std::to_string(i + 2);
  return sql + ")";
}

//! Runs one bound write and answers the rows it changed.
Result<int64_t> changed(Sqlite& db, Stmt& st) {
  TRY(st.run());
  // The count belongs to the latest write on the connection, so no other write may come between
  // the run and this call.
  return db.changes();
}

// Leaves any other primary link of the shot as it is, so callers clear or replace those first. A
// pair that is not linked updates no row and still succeeds; callers therefore check membership
// beforehand.
Result<void> mark_primary(Sqlite& db, int64_t shot_id, int64_t tag_id, int64_t now) {
  auto st = TRY(db.prepare("UPDATE shot_tag_links SET is_primary=1, updated_ms=?3 WHERE shot_id=?1 AND tag_id=?2"));
  st.bind(1, shot_id).bind(2, tag_id).bind(3, now);
  TRY(st.run());
  return {};
}

}  // namespace

Result<ShotTagLinks> load_shot_tag_links(Sqlite& db, int64_t shot_id) {
  auto st = TRY(db.prepare("SELECT tag_id, is_primary FROM shot_tag_links WHERE shot_id = ?1 ORDER BY created_ms, tag_id"));
  st.bind(1, shot_id);
  ShotTagLinks links{.shot_id = shot_id};
  TRY(st.each([&](Stmt& row) -> DbResult {
    auto tag = TRY(row.get_int(0));
    auto primary = TRY(row.get_int(1));
    links.tag_ids.push_back(tag);
    if (primary == 1) links.primary_tag_id = tag;
    return {};
  }));
  return links;
}

// Turns one joined query into one entry per shot. The ids travel as a single JSON parameter, so
// the SQL text is the same for any number of them. The inner joins drop links whose shot has no
// video file or video row, even when the list is empty.
Result<std::vector<ShotTagLinks>> shot_tags_map(Sqlite& db,
                                                const std::vector<std::string>& project_ids) {
  static constexpr const char* kSelect =
      "SELECT l.shot_id, l.tag_id, l.is_primary FROM shot_tag_links l JOIN shots s ON s.id = l.shot_id "
      "JOIN video_files vf ON vf.id = s.file_id JOIN videos v ON v.id = vf.video_id ";
  static constexpr const char* kOrder = " ORDER BY l.shot_id, l.created_ms, l.tag_id";
  auto st = TRY(project_ids.empty()
                ? db.prepare(std::string(kSelect) + kOrder)
                : db.prepare(std::string(kSelect) +
                             "JOIN projects p ON p.id = v.project_id WHERE p.id IN (SELECT value FROM json_each(?1))" +
                             kOrder));
  if (!project_ids.empty()) st.bind(1, json_text_array(project_ids));
  std::vector<ShotTagLinks> out;
  TRY(st.each([&](Stmt& row) -> DbResult {
    auto shot = TRY(row.get_int(0));
    auto tag = TRY(row.get_int(1));
    auto primary = TRY(row.get_int(2));
    // The order by shot_id keeps a shot's rows together, so comparing with the last entry is
    // enough to detect the next shot.
    if (out.empty() || out.back().shot_id != shot) out.push_back({.shot_id = shot});
    out.back().tag_ids.push_back(tag);
    if (primary == 1) out.back().primary_tag_id = tag;
    return {};
  }));
  return out;
}

// Replaces the links by deleting and inserting them all. A tag listed twice breaks the uniqueness
// of (shot_id, tag_id) and makes the whole call fail.
Result<ShotTagLinks> shot_tags_set(Sqlite& db, int64_t shot_id, const std::vector<int64_t>& tag_ids,
                                   std::optional<int64_t> primary_tag_id) {
  TRY(ensure_shot_exists(db, shot_id));
  for (const int64_t tag : tag_ids) {
    TRY(ensure_tag_exists(db, tag));
  }
  if (primary_tag_id && std::ranges::find(tag_ids, *primary_tag_id) == tag_ids.end()) {
    return fail_coded("TAG.PRIMARY_INVALID", "主分类 " + std::to_string(*primary_tag_id) + " 不在该截图的标签集合内");
  }
  // The former primary and the creation times are read before the delete, which wipes both.
  auto before = TRY(load_shot_tag_links(db, shot_id));
  std::map<int64_t, int64_t> created;
  {
    auto st = TRY(db.prepare("SELECT tag_id, created_ms FROM shot_tag_links WHERE shot_id = ?1"));
    st.bind(1, shot_id);
    TRY(st.each([&](Stmt& row) -> DbResult {
      auto tag = TRY(row.get_int(0));
      auto ms = TRY(row.get_int(1));
      created[tag] = ms;
      return {};
    }));
  }

  const int64_t now = now_ms();
  Transaction tx(db);
  TRY(tx.begin());
  {
    auto st = TRY(db.prepare("DELETE FROM shot_tag_links WHERE shot_id = ?1"));
    st.bind(1, shot_id);
    TRY(st.run());
  }
  for (const int64_t tag : tag_ids) {
    auto st = TRY(db.prepare(
        "INSERT INTO shot_tag_links (shot_id,tag_id,is_primary,created_ms,updated_ms) VALUES (?1,?2,0,?3,?4)"));
    const auto kept = created.find(tag);
    // If tag 7 was linked at 200 and the list is {7, 9} at time 1000, 7 keeps 200 and 9 gets 1000,
    // so 7 still comes first.
    st.bind(1, shot_id).bind(2, tag).bind(3, kept == created.end() ? now : kept->second).bind(4, now);
    TRY(st.run());
  }
  std::optional<int64_t> primary = primary_tag_id;
  // The former primary lost its mark in the delete, so even when it stays in the set it has to be
  // marked again.
  if (!primary && before.primary_tag_id && std::ranges::find(tag_ids, *before.primary_tag_id) != tag_ids.end()) {
    primary = before.primary_tag_id;
  }
  if (primary) {
    TRY(mark_primary(db, shot_id, *primary, now));
  } else {
    // No fresh link is marked here, so this picks one, or does nothing when the new set is empty.
    TRY(repin_primary_tag(db, shot_id));
  }
  TRY(tx.commit());
  return load_shot_tag_links(db, shot_id);
}

// A tag in both lists ends up removed, as the additions run first. Only the tags to add are
// checked for existence: an unknown tag to remove matches no link and counts as skipped.
Result<ShotTagsApplySummary> shot_tags_apply(Sqlite& db, const std::vector<int64_t>& shot_ids,
                                             const std::vector<int64_t>& add_tag_ids,
                                             const std::vector<int64_t>& remove_tag_ids) {
  for (const int64_t tag : add_tag_ids) {
    TRY(ensure_tag_exists(db, tag));
  }
  const int64_t now = now_ms();
  Transaction tx(db);
  TRY(tx.begin());
  for (const int64_t shot : shot_ids) {
    TRY(ensure_shot_exists(db, shot));
  }
  ShotTagsApplySummary sum;
  const auto shots = static_cast<int64_t>(shot_ids.size());
  if (!add_tag_ids.empty() && !shot_ids.empty()) {
    // Pairs in order: shots in list order, each with the tags in list order.
    const size_t pairs = shot_ids.size() * add_tag_ids.size();
    // 2500 pairs go as 1000, 1000 and 500. Full chunks share one SQL text; the text of a shorter
    // last chunk depends on its size.
    for (size_t first = 0; first < pairs; first += kLinkInsertChunk) {
      const size_t count = std::min(kLinkInsertChunk, pairs - first);
      auto st = TRY(count == kLinkInsertChunk ? db.prepare(link_insert_sql(count)) : db.prepare_once(link_insert_sql(count)));
      for (size_t i = 0; i < count; ++i) {
        const size_t pair = first + i;
        const int n = static_cast<int>(4 * i);
        // With three tags, pair 7 is shot index 7 / 3 = 2 and tag index 7 % 3 = 1.
        st.bind(n + 1, shot_ids[pair / add_tag_ids.size()]).bind(n + 2, add_tag_ids[pair % add_tag_ids.size()]);
        st.bind(n + 3, now).bind(n + 4, now);
      }
      auto added = TRY(changed(db, st));
      sum.added += added;
    }
    // Two shots and three tags make 6 pairs; if 4 were inserted, 2 are skipped.
    sum.skipped = static_cast<int64_t>(pairs) - sum.added;
  }
  if (!remove_tag_ids.empty()) {
    auto st = TRY(db.prepare_once(link_delete_sql(remove_tag_ids.size())));
    for (const int64_t shot : shot_ids) {
      st.bind(1, shot);
      for (size_t i = 0; i < remove_tag_ids.size(); ++i) st.bind(static_cast<int>(i + 2), remove_tag_ids[i]);
      auto removed = changed(db, st);
      // Reset before the result is unwrapped, so that the statement is ready for the next shot's
      // values and is not left running on an error.
      st.reset();
      sum.removed += TRY(std::move(removed));
    }
    sum.skipped += shots * static_cast<int64_t>(remove_tag_ids.size()) - sum.removed;
  }
  // Runs after both steps, since an addition may give a shot its first tag and a removal may take
  // its primary.
  for (const int64_t shot : shot_ids) {
    auto repinned = TRY(repin_primary_tag(db, shot));
    sum.repinned += repinned ? 1 : 0;
  }
  TRY(tx.commit());
  return sum;
}

Result<ShotTagLinks> shot_tags_primary(Sqlite& db, int64_t shot_id, int64_t tag_id) {
  TRY(ensure_shot_exists(db, shot_id));
  TRY(ensure_tag_exists(db, tag_id));
  {
    // The link must exist before anything changes: otherwise the former primary would be cleared
    // and mark_primary would then match no row, leaving the shot without one.
    auto st = TRY(db.prepare("SELECT COUNT(*) FROM shot_tag_links WHERE shot_id=?1 AND tag_id=?2"));
    st.bind(1, shot_id).bind(2, tag_id);
    TRY(st.step());
    auto n = st.get_int(0);
    st.reset();
    if (TRY(std::move(n)) == 0) return fail_coded("TAG.PRIMARY_INVALID", "该标签还没打在这张截图上，先打标再设主分类");
  }
  const int64_t now = now_ms();
  Transaction tx(db);
  TRY(tx.begin());
  {
    // The former primary goes first: a shot may have only one primary link at any moment.
    auto st = TRY(db.prepare("UPDATE shot_tag_links SET is_primary=0, updated_ms=?2 WHERE shot_id=?1 AND is_primary=1"));
    st.bind(1, shot_id).bind(2, now);
    TRY(st.run());
  }
  TRY(mark_primary(db, shot_id, tag_id, now));
  TRY(tx.commit());
  return load_shot_tag_links(db, shot_id);
}

Result<ShotTagsClearSummary> shot_tags_clear(Sqlite& db, const std::vector<int64_t>& shot_ids) {
  Transaction tx(db);
  TRY(tx.begin());
  ShotTagsClearSummary sum;
  for (const int64_t shot : shot_ids) {
    TRY(ensure_shot_exists(db, shot));
    auto st = TRY(db.prepare("DELETE FROM shot_tag_links WHERE shot_id = ?1"));
    st.bind(1, shot);
    auto n = TRY(changed(db, st));
    // A shot listed twice adds 0 the second time, its links being gone already.
    sum.cleared += n;
  }
  TRY(tx.commit());
  return sum;
}

}  // namespace qm
