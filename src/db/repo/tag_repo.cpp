#include "db/repo/tag_repo.h"


#include "lib/app_error.h"
#include "lib/text.h"

namespace qm {

namespace {

constexpr size_t kShortMaxChars = 16;
constexpr size_t kShortMaxIdeographs = 6;
constexpr size_t kLongMaxChars = 48;

std::string tagged(std::string_view code, std::string_view detail) {
  return std::string(code) + "|" + std::string(detail);
}

//! Code points of a UTF-8 text; a malformed byte counts as one character of its own.
std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    if (i + len > s.size()) len = 1;
    char32_t cp = len == 1 ? b : b & (0xFF >> (len + 1));
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

bool is_cjk_ideograph(char32_t cp) {
  return (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0xF900 && cp <= 0xFAFF);
}

constexpr const char* kTagColumns = "id,name,name_long,color,shortcut,sort_order,created_ms,updated_ms";

[[nodiscard]] std::expected<ShotTag, std::string> tag_from_row(const Stmt& st) {
  ShotTag t;
  auto id = st.get_int(0);
  if (!id) return std::unexpected(id.error());
  auto name = st.get_text(1);
  if (!name) return std::unexpected(name.error());
  auto name_long = st.get_text(2);
  if (!name_long) return std::unexpected(name_long.error());
  auto color = st.get_text(3);
  if (!color) return std::unexpected(color.error());
  if (!st.is_null(4)) {
    auto shortcut = st.get_int(4);
    if (!shortcut) return std::unexpected(shortcut.error());
    t.shortcut = *shortcut;
  }
  auto sort_order = st.get_int(5);
  if (!sort_order) return std::unexpected(sort_order.error());
  auto created = st.get_int(6);
  if (!created) return std::unexpected(created.error());
  auto updated = st.get_int(7);
  if (!updated) return std::unexpected(updated.error());
  t.id = *id;
  t.name = std::move(*name);
  t.name_long = std::move(*name_long);
  t.color = std::move(*color);
  t.sort_order = *sort_order;
  t.created_ms = *created;
  t.updated_ms = *updated;
  return t;
}

//! Whether a COUNT(*) query bound with (value, except) counts anything.
template <class V>
[[nodiscard]] std::expected<bool, std::string> counts_any(Sqlite& db, std::string_view sql, const V& value, int64_t except) {
  auto st = db.prepare(sql);
  if (!st) return std::unexpected(st.error());
  st->bind(1, value).bind(2, except);
  auto row = st->step();
  if (!row) return std::unexpected(row.error());
  auto n = st->get_int(0);
  st->reset();
  if (!n) return std::unexpected(n.error());
  return *n > 0;
}

[[nodiscard]] std::expected<void, std::string> check_shortcut(Sqlite& db, int64_t shortcut, int64_t except) {
  if (shortcut < 1 || shortcut > 9) {
    return std::unexpected(tagged("TAG.SHORTCUT_TAKEN", "快捷键只能是 1-9，收到 " + std::to_string(shortcut)));
  }
  auto taken = counts_any(db, "SELECT COUNT(*) FROM shot_tags WHERE shortcut = ?1 AND id <> ?2", shortcut, except);
  if (!taken) return std::unexpected(taken.error());
  if (*taken) return std::unexpected(tagged("TAG.SHORTCUT_TAKEN", "快捷键 " + std::to_string(shortcut) + " 已被占用"));
  return {};
}

[[nodiscard]] std::expected<void, std::string> check_unique_name(Sqlite& db, const std::string& name, int64_t except) {
  auto taken = counts_any(db, "SELECT COUNT(*) FROM shot_tags WHERE name = ?1 COLLATE NOCASE AND id <> ?2", name, except);
  if (!taken) return std::unexpected(taken.error());
  if (*taken) return std::unexpected(tagged("TAG.NAME_DUPLICATE", "标签「" + name + "」已存在"));
  return {};
}

}  // namespace

nlohmann::ordered_json to_json(const ShotTag& tag, bool with_count) {
  nlohmann::ordered_json j = {
      {"id", tag.id},
      {"name", tag.name},
      {"nameLong", tag.name_long},
      {"color", tag.color},
      {"shortcut", tag.shortcut ? nlohmann::ordered_json(*tag.shortcut) : nlohmann::ordered_json(nullptr)},
      {"sortOrder", tag.sort_order},
      {"createdMs", tag.created_ms},
      {"updatedMs", tag.updated_ms},
  };
  if (with_count) j["shotCount"] = tag.shot_count;
  return j;
}

std::expected<std::string, std::string> check_tag_short_name(std::string_view name) {
  const std::string_view trimmed = trim_unicode_space(name);
  if (trimmed.empty()) return std::unexpected(tagged("TAG.NAME_EMPTY", "标签短名不能为空"));
  const auto cps = code_points(trimmed);
  size_t ideographs = 0;
  for (const char32_t cp : cps) ideographs += is_cjk_ideograph(cp) ? 1 : 0;
  if (ideographs > kShortMaxIdeographs) return std::unexpected(tagged("TAG.NAME_TOO_LONG", "标签短名最多 6 个中文字符"));
  if (cps.size() > kShortMaxChars) return std::unexpected(tagged("TAG.NAME_TOO_LONG", "标签短名最多 16 个字符"));
  return std::string(trimmed);
}

std::expected<std::string, std::string> check_tag_long_name(std::string_view name) {
  const std::string_view trimmed = trim_unicode_space(name);
  if (code_points(trimmed).size() > kLongMaxChars) {
    return std::unexpected(tagged("TAG.NAME_TOO_LONG", "标签正式名最长 48 个字符"));
  }
  return std::string(trimmed);
}

std::expected<std::vector<ShotTag>, std::string> list_tags_with_counts(Sqlite& db) {
  auto st = db.prepare(
      "SELECT t.id,t.name,t.name_long,t.color,t.shortcut,t.sort_order,t.created_ms,t.updated_ms, "
      "(SELECT COUNT(*) FROM shot_tag_links l WHERE l.tag_id = t.id) FROM shot_tags t ORDER BY t.sort_order, t.id");
  if (!st) return std::unexpected(st.error());
  std::vector<ShotTag> out;
  auto done = st->each([&](Stmt& row) -> DbResult {
    auto tag = tag_from_row(row);
    if (!tag) return std::unexpected(tag.error());
    auto count = row.get_int(8);
    if (!count) return std::unexpected(count.error());
    tag->shot_count = *count;
    out.push_back(std::move(*tag));
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return out;
}

std::expected<ShotTag, std::string> read_tag(Sqlite& db, int64_t id) {
  auto st = db.prepare(std::string("SELECT ") + kTagColumns + " FROM shot_tags WHERE id = ?1");
  if (!st) return std::unexpected(st.error());
  st->bind(1, id);
  auto row = st->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) {
    st->reset();
    return std::unexpected(tagged("TAG.NOT_FOUND", "标签不存在"));
  }
  auto tag = tag_from_row(*st);
  st->reset();
  return tag;
}

std::expected<ShotTag, std::string> tag_create(Sqlite& db, const TagFields& fields) {
  auto name = check_tag_short_name(fields.name.value_or(""));
  if (!name) return std::unexpected(name.error());
  auto name_long = check_tag_long_name(fields.name_long.value_or(""));
  if (!name_long) return std::unexpected(name_long.error());
  if (fields.shortcut) {
    if (auto r = check_shortcut(db, *fields.shortcut, -1); !r) return std::unexpected(r.error());
  }
  if (auto r = check_unique_name(db, *name, -1); !r) return std::unexpected(r.error());
  const int64_t now = now_ms();
  auto next = db.query_int("SELECT COALESCE(MAX(sort_order), 0) + 10 FROM shot_tags");
  if (!next) return std::unexpected(next.error());
  auto st = db.prepare(
      "INSERT INTO shot_tags (name,name_long,color,shortcut,sort_order,created_ms,updated_ms) "
      "VALUES (?1,?2,?3,?4,?5,?6,?6)");
  if (!st) return std::unexpected(st.error());
  st->bind(1, *name).bind(2, *name_long).bind(3, fields.color.value_or("")).bind(4, fields.shortcut);
  st->bind(5, next->value_or(10)).bind(6, now);
  if (auto r = st->run(); !r) return std::unexpected(r.error());
  return read_tag(db, db.last_insert_rowid());
}

std::expected<ShotTag, std::string> tag_update(Sqlite& db, int64_t id, const TagFields& fields) {
  auto tag = read_tag(db, id);
  if (!tag) return std::unexpected(tag.error());
  if (fields.name) {
    auto name = check_tag_short_name(*fields.name);
    if (!name) return std::unexpected(name.error());
    if (auto r = check_unique_name(db, *name, id); !r) return std::unexpected(r.error());
    tag->name = std::move(*name);
  }
  if (fields.name_long) {
    auto name_long = check_tag_long_name(*fields.name_long);
    if (!name_long) return std::unexpected(name_long.error());
    tag->name_long = std::move(*name_long);
  }
  if (fields.color) tag->color = *fields.color;
  if (fields.shortcut) {
    if (*fields.shortcut == 0) {
      tag->shortcut.reset();
    } else {
      if (auto r = check_shortcut(db, *fields.shortcut, id); !r) return std::unexpected(r.error());
      tag->shortcut = *fields.shortcut;
    }
  }
  if (fields.sort_order) tag->sort_order = *fields.sort_order;
  auto st = db.prepare(
      "UPDATE shot_tags SET name=?2,name_long=?3,color=?4,shortcut=?5,sort_order=?6,updated_ms=?7 WHERE id=?1");
  if (!st) return std::unexpected(st.error());
  st->bind(1, id).bind(2, tag->name).bind(3, tag->name_long).bind(4, tag->color).bind(5, tag->shortcut);
  st->bind(6, tag->sort_order).bind(7, now_ms());
  if (auto r = st->run(); !r) return std::unexpected(r.error());
  return read_tag(db, id);
}

std::expected<bool, std::string> repin_primary_tag(Sqlite& db, int64_t shot_id) {
  {
    auto st = db.prepare("SELECT COUNT(*) FROM shot_tag_links WHERE shot_id=?1 AND is_primary=1");
    if (!st) return std::unexpected(st.error());
    st->bind(1, shot_id);
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    auto n = st->get_int(0);
    st->reset();
    if (!n) return std::unexpected(n.error());
    if (*n > 0) return false;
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
    auto id = row && *row ? pick->get_int(0) : std::unexpected(std::string());
    pick->reset();
    if (!id) return false;
    tag_id = *id;
  }
  auto st = db.prepare("UPDATE shot_tag_links SET is_primary=1, updated_ms=?3 WHERE shot_id=?1 AND tag_id=?2");
  if (!st) return std::unexpected(st.error());
  st->bind(1, shot_id).bind(2, tag_id).bind(3, now_ms());
  if (auto r = st->run(); !r) return std::unexpected(r.error());
  return true;
}

std::expected<TagDeleteSummary, std::string> tag_delete(Sqlite& db, int64_t id) {
  if (auto tag = read_tag(db, id); !tag) return std::unexpected(tag.error());
  Transaction tx(db);
  if (auto r = tx.begin(); !r) return std::unexpected(r.error());
  std::vector<int64_t> shots;
  {
    auto st = db.prepare("SELECT shot_id FROM shot_tag_links WHERE tag_id = ?1");
    if (!st) return std::unexpected(st.error());
    st->bind(1, id);
    auto done = st->each([&](Stmt& row) -> DbResult {
      auto shot = row.get_int(0);
      if (!shot) return std::unexpected(shot.error());
      shots.push_back(*shot);
      return {};
    });
    if (!done) return std::unexpected(done.error());
  }
  {
    auto st = db.prepare("DELETE FROM shot_tags WHERE id = ?1");
    if (!st) return std::unexpected(st.error());
    st->bind(1, id);
    if (auto r = st->run(); !r) return std::unexpected(r.error());
  }
  TagDeleteSummary summary{.unlinked = static_cast<int64_t>(shots.size())};
  for (const int64_t shot : shots) {
    auto repinned = repin_primary_tag(db, shot);
    if (!repinned) return std::unexpected(repinned.error());
    summary.repinned += *repinned ? 1 : 0;
  }
  if (auto r = tx.commit(); !r) return std::unexpected(r.error());
  return summary;
}

std::expected<std::vector<ShotTag>, std::string> tag_reorder(Sqlite& db, const std::vector<int64_t>& ids) {
  {
    Transaction tx(db);
    if (auto r = tx.begin(); !r) return std::unexpected(r.error());
    const int64_t now = now_ms();
    int64_t position = 0;
    for (const int64_t id : ids) {
      position += 10;
      auto st = db.prepare("UPDATE shot_tags SET sort_order=?2, updated_ms=?3 WHERE id=?1");
      if (!st) return std::unexpected(st.error());
      st->bind(1, id).bind(2, position).bind(3, now);
      if (auto r = st->run(); !r) return std::unexpected(r.error());
    }
    if (auto r = tx.commit(); !r) return std::unexpected(r.error());
  }
  return list_tags_with_counts(db);
}

}  // namespace qm
