#pragma once
// The stored form of a shot's annotation document, {"items":[...],"v":1}: compact, members of
// every object in key order. What the page sends is normalised before it is stored: anything
// but an array counts as no items, entries that are not objects are dropped, boxes and sizes
// are held to [0, 1], pen points become {x, y} objects. Line ends (x1, y1, x2, y2) are kept as
// sent: bounding one end but not the other would change a line's length and direction.
#include <cstdint>
#include <string>
#include <string_view>

#include "db/record.h"
#include "lib/app_error.h"

namespace qm {

//! A shot's annotation document as the page gets it.
struct ShotAnnotation {
  int64_t shot_id = 0;
  int64_t v = 1;
  json items = json::array();
  int64_t updated_ms = 0;
};

//! The items of one shot's document, in an evidence item's list.
struct ShotAnnotationItems {
  int64_t shot_id = 0;
  json items = json::array();
};

namespace rec {

template <>
struct Record<ShotAnnotation> {
  static constexpr std::string_view name = "ShotAnnotation";
  static constexpr auto fields = std::tuple{field(&ShotAnnotation::shot_id, "shotId"), field(&ShotAnnotation::v, "v"),
                                            field(&ShotAnnotation::items, "items"),
                                            field(&ShotAnnotation::updated_ms, "updatedMs")};
};

template <>
struct Record<ShotAnnotationItems> {
  static constexpr std::string_view name = "ShotAnnotationItems";
  static constexpr auto fields =
      std::tuple{field(&ShotAnnotationItems::shot_id, "shotId"), field(&ShotAnnotationItems::items, "items")};
};

}  // namespace rec

//! The document text to store for the items the page sent.
std::string annotation_document_text(const json& items);

//! One point of a pen stroke, {x, y} held to [0, 1], or null when the value gives none: an
//! array of two or more (a non-number counting as 0), or an object whose x and y are numbers.
json parse_annotation_point(const json& v);

//! The ShotAnnotation of a stored document text; an absent document (null text) answers v 1,
//! no items and updatedMs 0.
json shot_annotation_json(int64_t shot_id, const std::string* text, int64_t updated_ms);

//! The items of one stored document as the evidence item's list gives them: a stored array
//! itself, an object's items (none: []), anything else [].
json annotation_row_items(std::string_view text);

}  // namespace qm
