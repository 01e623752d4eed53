/*
 * Keeps the tags themselves: their names, shortcuts and order, and the choice of a shot's primary
 * tag. Creating and updating run the checks for length, uniqueness and shortcut before the single
 * write, then read the row back. Deleting a tag can leave shots without a primary, so it calls
 * repin_primary_tag for each shot that carried the tag. That function opens no transaction of its
 * own and works inside its caller's.
 */
#include "db/repo/tag_repo.h"


#include "lib/app_error.h"
#include "lib/text.h"

namespace qm {

namespace {

// The limits count code points, not bytes, and a short name must meet both of its own: six
// ideographs may be joined by ten other characters, but seven ideographs fail although they are
// fewer than 16.
constexpr size_t kShortMaxChars = 16;
constexpr size_t kShortMaxIdeographs = 6;
constexpr size_t kLongMaxChars = 48;

//! Code points of a UTF-8 text; a malformed byte counts as one character of its own.
std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length of the sequence; a stray continuation byte gets
    // length 1.
    size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the text must not read past it, so its lead byte counts
    // alone.
    if (i + len > s.size()) len = 1;
    // The mask keeps the payload bits of the lead byte. For E4 B8 AD the length is 3 and the mask
    // 0x0F, leaving 4; adding six bits from each of the next two bytes gives 0x4E2D.
    char32_t cp = len == 1 ? b : b & (0xFF >> (len + 1));
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

// Covers the main block, Extension A and the compatibility block. Kana, Hangul and ideographs
// above 0xFFFF count only toward the total length.
bool is_cjk_ideograph(char32_t cp) {
  return (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0xF900 && cp <= 0xFAFF);
}

// tag_from_row reads by position, so this order and the select in list_tags_with_counts, which
// adds the count as column 8, must stay in step with it.
constexpr const char* kTagColumns = "id,name,name_long,color,shortcut,sort_order,created_ms,updated_ms";

// A NULL shortcut stays none. shot_count is not filled here, so only list_tags_with_counts gives
// it.
[[nodiscard]] Result<ShotTag> tag_from_row(const Stmt& st) {
  ShotTag t;
  auto id = TRY(st.get_int(0));
  auto name = TRY(st.get_text(1));
  auto name_long = TRY(st.get_text(2));
  auto color = TRY(st.get_text(3));
  if (!st.is_null(4)) {
    auto shortcut = TRY(st.get_int(4));
    t.shortcut = shortcut;
  }
  auto sort_order = TRY(st.get_int(5));
  auto created = TRY(st.get_int(6));
  auto updated = TRY(st.get_int(7));
  t.id = id;
  t.name = std::move(name);
  t.name_long = std::move(name_long);
  t.color = std::move(color);
  t.sort_order = sort_order;
  t.created_ms = created;
  t.updated_ms = updated;
  return t;
}

//! Whether a COUNT(*) query bound with (value, except) counts anything.
template <class V>
[[nodiscard]] Result<bool> counts_any(Sqlite& db, std::string_view sql, const V& value, int64_t except) {
  // The id in except is left out of the count, so that a tag being updated does not collide with
  // itself. New tags pass -1, which excludes no existing tag.
  auto st = TRY(db.prepare(sql));
  st.bind(1, value).bind(2, except);
  TRY(st.step());
  auto n = st.get_int(0);
  st.reset();
  return TRY(std::move(n)) > 0;
}

[[nodiscard]] Result<void> check_shortcut(Sqlite& db, int64_t shortcut, int64_t except) {
  // A number out of range fails with the same code as a taken one. Zero fails here too; tag_update
  // handles it before calling.
  if (shortcut < 1 || shortcut > 9) {
    return fail_coded("TAG.SHORTCUT_TAKEN", "快捷键只能是 1-9，收到 " + std::to_string(shortcut));
  }
  auto taken = TRY(counts_any(db, "SELECT COUNT(*) FROM shot_tags WHERE shortcut = ?1 AND id <> ?2", shortcut, except));
  if (taken) return fail_coded("TAG.SHORTCUT_TAKEN", "快捷键 " + std::to_string(shortcut) + " 已被占用");
  return {};
}

[[nodiscard]] Result<void> check_unique_name(Sqlite& db, const std::string& name, int64_t except) {
  // NOCASE folds ASCII letters only: "Car" collides with "car", but "É" does not collide with "é".
  // The name has to be trimmed already, as the stored ones are.
  auto taken = TRY(counts_any(db, "SELECT COUNT(*) FROM shot_tags WHERE name = ?1 COLLATE NOCASE AND id <> ?2", name, except));
  if (taken) return fail_coded("TAG.NAME_DUPLICATE", "标签「" + name + "」已存在");
  return {};
}

}  // namespace

Result<std::string> check_tag_short_name(std::string_view name) {
  const std::string_view trimmed = trim_unicode_space(name);
  if (trimmed.empty()) return fail_coded("TAG.NAME_EMPTY", "标签短名不能为空");
  const auto cps = code_points(trimmed);
  size_t ideographs = 0;
  for (const char32_t cp : cps) ideographs += is_cjk_ideograph(cp) ? 1 : 0;
  if (ideographs > kShortMaxIdeographs) return fail_coded("TAG.NAME_TOO_LONG", "标签短名最多 6 个中文字符");
  if (cps.size() > kShortMaxChars) return fail_coded("TAG.NAME_TOO_LONG", "标签短名最多 16 个字符");
  return std::string(trimmed);
}

Result<std::string> check_tag_long_name(std::string_view name) {
  // Unlike the short name, the long one may be empty after trimming.
  const std::string_view trimmed = trim_unicode_space(name);
  if (code_points(trimmed).size() > kLongMaxChars) {
    return fail_coded("TAG.NAME_TOO_LONG", "标签正式名最长 48 个字符");
  }
  return std::string(trimmed);
}

Result<std::vector<ShotTag>> list_tags_with_counts(Sqlite& db) {
  auto st = TRY(db.prepare(
      "SELECT t.id,t.name,t.name_long,t.color,t.shortcut,t.sort_order,t.created_ms,t.updated_ms, "
      "(SELECT COUNT(*) FROM shot_tag_links l WHERE l.tag_id = t.id) FROM shot_tags t ORDER BY t.sort_order, t.id"));
  std::vector<ShotTag> out;
  TRY(st.each([&](Stmt& row) -> DbResult {
    auto tag = TRY(tag_from_row(row));
    auto count = TRY(row.get_int(8));
    tag.shot_count = count;
    out.push_back(std::move(tag));
    return {};
  }));
  return out;
}

Result<ShotTag> read_tag(Sqlite& db, int64_t id) {
  auto st = TRY(db.prepare(std::string("SELECT ") + kTagColumns + " FROM shot_tags WHERE id = ?1"));
  st.bind(1, id);
  auto row = TRY(st.step());
  if (!row) {
    st.reset();
    return fail_coded("TAG.NOT_FOUND", "标签不存在");
  }
  auto tag = tag_from_row(st);
  st.reset();
  return tag;
}

Result<void> ensure_tag_exists(Sqlite& db, int64_t id) {
  auto st = TRY(db.prepare("SELECT COUNT(*) FROM shot_tags WHERE id = ?1"));
  st.bind(1, id);
  TRY(st.step());
  auto n = st.get_int(0);
  st.reset();
  if (TRY(std::move(n)) == 0) return fail_coded("TAG.NOT_FOUND", "标签不存在：" + std::to_string(id));
  return {};
}

Result<ShotTag> tag_create(Sqlite& db, const TagFields& fields) {
  // A missing name is read as empty and so fails with TAG.NAME_EMPTY.
  auto name = TRY(check_tag_short_name(fields.name.value_or("")));
  auto name_long = TRY(check_tag_long_name(fields.name_long.value_or("")));
  if (fields.shortcut) {
    TRY(check_shortcut(db, *fields.shortcut, -1));
  }
  TRY(check_unique_name(db, name, -1));
  const int64_t now = now_ms();
  // Puts the new tag last: after 10 and 20 it gets 30, and in an empty table 10. The step of ten
  // is the one tag_reorder uses.
  auto next = TRY(db.query_int("SELECT COALESCE(MAX(sort_order), 0) + 10 FROM shot_tags"));
  auto st = TRY(db.prepare(
      "INSERT INTO shot_tags (name,name_long,color,shortcut,sort_order,created_ms,updated_ms) "
      "VALUES (?1,?2,?3,?4,?5,?6,?6)"));
  st.bind(1, name).bind(2, name_long).bind(3, fields.color.value_or("")).bind(4, fields.shortcut);
  st.bind(5, next.value_or(10)).bind(6, now);
  TRY(st.run());
  // The row id is that of the connection's latest insert, so no other insert may come before this
  // read.
  return read_tag(db, db.last_insert_rowid());
}

// Lays the given fields over the stored tag and writes all columns back, so absent fields keep
// their values and a failed check leaves the row untouched.
Result<ShotTag> tag_update(Sqlite& db, int64_t id, const TagFields& fields) {
  auto tag = TRY(read_tag(db, id));
  if (fields.name) {
    auto name = TRY(check_tag_short_name(*fields.name));
    TRY(check_unique_name(db, name, id));
    tag.name = std::move(name);
  }
  if (fields.name_long) {
    auto name_long = TRY(check_tag_long_name(*fields.name_long));
    tag.name_long = std::move(name_long);
  }
  if (fields.color) tag.color = *fields.color;
  if (fields.shortcut) {
    // Zero means "take the shortcut away"; an absent field leaves it as it is.
    if (*fields.shortcut == 0) {
      tag.shortcut.reset();
    } else {
      TRY(check_shortcut(db, *fields.shortcut, id));
      tag.shortcut = *fields.shortcut;
    }
  }
  if (fields.sort_order) tag.sort_order = *fields.sort_order;
  auto st = TRY(db.prepare(
      "UPDATE shot_tags SET name=?2,name_long=?3,color=?4,shortcut=?5,sort_order=?6,updated_ms=?7 WHERE id=?1"));
  st.bind(1, id).bind(2, tag.name).bind(3, tag.name_long).bind(4, tag.color).bind(5, tag.shortcut);
  st.bind(6, tag.sort_order).bind(7, now_ms());
  TRY(st.run());
  return read_tag(db, id);
}

// Gives a shot a primary tag only when it has none, and answers true only when it marked one,
// which lets callers count the changes. The oldest link wins, then the lower sort_order, then the
// lower id: of tags 4 (sort_order 20) and 9 (sort_order 10) linked at the same time, 9 is chosen.
Result<bool> repin_primary_tag(Sqlite& db, int64_t shot_id) {
  {
    auto st = TRY(db.prepare("SELECT COUNT(*) FROM shot_tag_links WHERE shot_id=?1 AND is_primary=1"));
    st.bind(1, shot_id);
    TRY(st.step());
    auto n = st.get_int(0);
    st.reset();
    if (TRY(std::move(n)) > 0) return false;
  }
  // A failed lookup counts as a shot without tags.
  int64_t tag_id = 0;
  {
    auto pick = db.prepare(
        "SELECT l.tag_id FROM shot_tag_links l JOIN shot_tags t ON t.id = l.tag_id WHERE l.shot_id = ?1 "
        "ORDER BY l.created_ms, t.sort_order, t.id LIMIT 1");
    if (!pick) return false;
    pick->bind(1, shot_id);
    auto row = pick->step();
    // A failed step and an empty result both become an error here, so that one test below covers
    // them.
    auto id = row && *row ? pick->get_int(0) : fail_uncoded(std::string());
    pick->reset();
    if (!id) return false;
    tag_id = *id;
  }
  auto st = TRY(db.prepare("UPDATE shot_tag_links SET is_primary=1, updated_ms=?3 WHERE shot_id=?1 AND tag_id=?2"));
  st.bind(1, shot_id).bind(2, tag_id).bind(3, now_ms());
  TRY(st.run());
  return true;
}

Result<TagDeleteSummary> tag_delete(Sqlite& db, int64_t id) {
  // Makes an unknown id fail with TAG.NOT_FOUND, where the delete alone would succeed without
  // removing anything.
  TRY(read_tag(db, id));
  Transaction tx(db);
  TRY(tx.begin());
  // Collected while the links still exist. No statement here deletes links, so the re-pinning
  // relies on the schema removing them together with the tag row.
  std::vector<int64_t> shots;
  {
    auto st = TRY(db.prepare("SELECT shot_id FROM shot_tag_links WHERE tag_id = ?1"));
    st.bind(1, id);
    TRY(st.each([&](Stmt& row) -> DbResult {
      auto shot = TRY(row.get_int(0));
      shots.push_back(shot);
      return {};
    }));
  }
  {
    auto st = TRY(db.prepare("DELETE FROM shot_tags WHERE id = ?1"));
    st.bind(1, id);
    TRY(st.run());
  }
  TagDeleteSummary summary{.unlinked = static_cast<int64_t>(shots.size())};
  for (const int64_t shot : shots) {
    auto repinned = TRY(repin_primary_tag(db, shot));
    // If three shots carried the tag, two had it as primary and one of those has another tag,
    // unlinked is 3 and repinned is 1.
    summary.repinned += repinned ? 1 : 0;
  }
  TRY(tx.commit());
  return summary;
}

Result<std::vector<ShotTag>> tag_reorder(Sqlite& db, const std::vector<int64_t>& ids) {
  {
    Transaction tx(db);
    TRY(tx.begin());
    const int64_t now = now_ms();
    int64_t position = 0;
    for (const int64_t id : ids) {
      // The ids {7, 3} get 10 and 20. Tags not listed keep their sort_order and may fall between
      // them; an unknown id updates nothing, and a repeated one keeps its last position.
      position += 10;
      auto st = TRY(db.prepare("UPDATE shot_tags SET sort_order=?2, updated_ms=?3 WHERE id=?1"));
      st.bind(1, id).bind(2, position).bind(3, now);
      TRY(st.run());
    }
    TRY(tx.commit());
  }
  return list_tags_with_counts(db);
}

}  // namespace qm
