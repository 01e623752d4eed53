#pragma once
// The tags a shot carries and its primary tag (the category it is filed under). Every shot
// that carries tags has exactly one primary tag; a shot without tags has none. A shot's tags are
// ordered by the time each was put on it, then by tag id. Each function takes the open
// connection from a caller that holds its lock. A failed check fails with its code (TAG.*,
// SHOT.NOT_FOUND); any other failure with the database's text, uncoded.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/record.h"
#include "db/sqlite.h"

namespace qm {

struct ShotTagLinks {
  int64_t shot_id = 0;
  std::vector<int64_t> tag_ids;          //!< in link order
  std::optional<int64_t> primary_tag_id;  //!< none when no link is primary

  bool operator==(const ShotTagLinks&) const = default;
};

struct ShotTagsApplySummary {
  int64_t added = 0;
  int64_t removed = 0;
  int64_t skipped = 0;  //!< pairs that changed nothing
  int64_t repinned = 0;
};

struct ShotTagsClearSummary {
  int64_t cleared = 0;
  int64_t repinned = 0;  //!< always 0: a cleared shot has nothing left to pin
};

//! The links of many shots (shot_tags_map).
struct ShotTagsMap {
  std::vector<ShotTagLinks> links;
};

namespace rec {

template <>
struct Record<ShotTagLinks> {
  static constexpr std::string_view name = "ShotTagLinks";
  static constexpr auto fields = std::tuple{field(&ShotTagLinks::shot_id, "shotId"),
                                            field(&ShotTagLinks::tag_ids, "tagIds"),
                                            field(&ShotTagLinks::primary_tag_id, "primaryTagId")};
};

template <>
struct Record<ShotTagsMap> {
  static constexpr std::string_view name = "ShotTagsMap";
  static constexpr auto fields = std::tuple{field(&ShotTagsMap::links, "links")};
};

template <>
struct Record<ShotTagsApplySummary> {
  using R = ShotTagsApplySummary;
  static constexpr std::string_view name = "ShotTagsApplySummary";
  static constexpr auto fields = std::tuple{field(&R::added, "added"), field(&R::removed, "removed"),
                                            field(&R::skipped, "skipped"), field(&R::repinned, "repinned")};
};

template <>
struct Record<ShotTagsClearSummary> {
  using R = ShotTagsClearSummary;
  static constexpr std::string_view name = "ShotTagsClearSummary";
  static constexpr auto fields = std::tuple{field(&R::cleared, "cleared"), field(&R::repinned, "repinned")};
};

}  // namespace rec

//! The shot's links; an id without links (or without a shot) gives no tags and no primary.
Result<ShotTagLinks> load_shot_tag_links(Sqlite& db, int64_t shot_id);

//! The links of every shot of the given evidence items (of every shot of the case when the list
//! is empty), one entry per shot that has links, by shot id.
Result<std::vector<ShotTagLinks>> shot_tags_map(Sqlite& db,
                                                const std::vector<std::string>& project_ids);

//! Makes tag_ids the whole tag set of one shot, in list order; tags it carried before keep their
//! place. The primary tag is the given one, else the former one when it stays, else re-pinned.
Result<ShotTagLinks> shot_tags_set(Sqlite& db, int64_t shot_id, const std::vector<int64_t>& tag_ids,
                                   std::optional<int64_t> primary_tag_id);

//! Adds and then removes tags on many shots in one transaction and re-pins every listed shot.
//! Any number of pairs: the new links go in statements of a bounded size.
Result<ShotTagsApplySummary> shot_tags_apply(Sqlite& db, const std::vector<int64_t>& shot_ids,
                                             const std::vector<int64_t>& add_tag_ids,
                                             const std::vector<int64_t>& remove_tag_ids);

//! Makes a tag the shot carries its primary tag.
Result<ShotTagLinks> shot_tags_primary(Sqlite& db, int64_t shot_id, int64_t tag_id);

//! Removes every tag of the listed shots in one transaction; a missing shot undoes it all.
Result<ShotTagsClearSummary> shot_tags_clear(Sqlite& db, const std::vector<int64_t>& shot_ids);

//! The most shot-and-tag pairs one insert statement of shot_tags_apply carries (four values each).
inline constexpr size_t kLinkInsertChunk = 1000;

}  // namespace qm
