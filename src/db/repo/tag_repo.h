#pragma once
// The case's tag dictionary: the categories that classify shots, preset whole videos and give
// the chapters of the evidence document. Each function takes the open connection from a caller
// that holds its lock. A failed check fails with its code (TAG.*); any other failure with
// the database's text, uncoded.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/record.h"
#include "db/sqlite.h"

namespace qm {

struct ShotTag {
  int64_t id = 0;
  std::string name;
  std::string name_long;
  std::string color;
  std::optional<int64_t> shortcut;
  int64_t sort_order = 0;
  int64_t created_ms = 0;
  int64_t updated_ms = 0;
  int64_t shot_count = 0;  //!< only in list_tags_with_counts
};

//! A tag of the dictionary's list, which the page gets with its shot count.
struct ShotTagWithCount : ShotTag {};

namespace rec {

template <>
struct Record<ShotTag> {
  static constexpr std::string_view name = "ShotTag";
  static constexpr auto fields = std::tuple{
      field(&ShotTag::id, "id"),           field(&ShotTag::name, "name"),
      field(&ShotTag::name_long, "nameLong"), field(&ShotTag::color, "color"),
      field(&ShotTag::shortcut, "shortcut"), field(&ShotTag::sort_order, "sortOrder"),
      field(&ShotTag::created_ms, "createdMs"), field(&ShotTag::updated_ms, "updatedMs")};
};

template <>
struct Record<ShotTagWithCount> {
  static constexpr std::string_view name = "ShotTagWithCount";
  static constexpr auto fields =
      std::tuple_cat(Record<ShotTag>::fields, std::tuple{field(&ShotTag::shot_count, "shotCount")});
};

}  // namespace rec

//! The trimmed short name, or the TAG error of why it is refused (empty, too many ideographs or characters).
[[nodiscard]] Result<std::string> check_tag_short_name(std::string_view name);
//! The trimmed formal name (may be empty), or TAG.NAME_TOO_LONG when longer than 48 characters.
[[nodiscard]] Result<std::string> check_tag_long_name(std::string_view name);

//! The dictionary in list order (sort order, then id), each with the number of shots carrying it.
[[nodiscard]] Result<std::vector<ShotTag>> list_tags_with_counts(Sqlite& db);
//! One tag; "TAG.NOT_FOUND|标签不存在" when no row has the id.
[[nodiscard]] Result<ShotTag> read_tag(Sqlite& db, int64_t id);
//! Nothing when a tag has the id; "TAG.NOT_FOUND|标签不存在：{id}" when none has it.
[[nodiscard]] Result<void> ensure_tag_exists(Sqlite& db, int64_t id);

struct TagFields {
  std::optional<std::string> name;
  std::optional<std::string> name_long;
  std::optional<std::string> color;
  std::optional<int64_t> shortcut;
  std::optional<int64_t> sort_order;
};

//! Adds a tag 10 places after the last one and answers it.
[[nodiscard]] Result<ShotTag> tag_create(Sqlite& db, const TagFields& fields);
//! Changes the given fields of a tag (shortcut 0 clears it) and answers the tag.
[[nodiscard]] Result<ShotTag> tag_update(Sqlite& db, int64_t id, const TagFields& fields);

struct TagDeleteSummary {
  int64_t unlinked = 0;
  int64_t repinned = 0;
};

namespace rec {

template <>
struct Record<TagDeleteSummary> {
  static constexpr std::string_view name = "TagDeleteSummary";
  static constexpr auto fields =
      std::tuple{field(&TagDeleteSummary::unlinked, "unlinked"), field(&TagDeleteSummary::repinned, "repinned")};
};

}  // namespace rec
//! Deletes a tag with its shot links and video categories in one transaction; shots that lost
//! their primary tag and still carry tags get a new one.
[[nodiscard]] Result<TagDeleteSummary> tag_delete(Sqlite& db, int64_t id);
//! Gives the listed tags the positions 10, 20, 30... in one transaction; answers the new list.
[[nodiscard]] Result<std::vector<ShotTag>> tag_reorder(Sqlite& db, const std::vector<int64_t>& ids);

//! Makes a tag of the shot primary when it carries tags but none is primary: the earliest link
//! (then the tag's sort order and id). True when it did.
[[nodiscard]] Result<bool> repin_primary_tag(Sqlite& db, int64_t shot_id);

}  // namespace qm
