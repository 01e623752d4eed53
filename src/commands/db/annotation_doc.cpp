/*
 * Turns a shot's annotation items into the text that is stored and reads such text back in two
 * shapes. Limits are applied only on the way in, by annotation_document_text with
 * parse_annotation_point; both readers pass the stored items on as they are. Unusable input is
 * dropped, bounded or replaced by a default, and no error is reported.
 */
#include "commands/db/annotation_doc.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "db/repo/json_fields.h"
#include "db/row_reader.h"
#include "ipc/record_write.h"

namespace qm {

namespace {

constexpr std::array<const char*, 7> kBoundedKeys = {"x", "y", "w", "h", "fontSize", "lineWidth", "opacity"};

// NaN has to be caught first, because clamp compares and would let it through; infinities end at 0
// or 1.
double bounded(double v) {
  if (std::isnan(v)) return 0.0;
  return std::clamp(v, 0.0, 1.0);
}

}  // namespace

// The array form is lenient and the object form strict: [1.5, "a"] gives {x: 1, y: 0}, while {x:
// 1.5, y: "a"} gives null.
json parse_annotation_point(const json& v) {
  double x = 0;
  double y = 0;
  if (v.is_array() && v.size() >= 2) {
    x = v[0].is_number() ? v[0].get<double>() : 0.0;
    y = v[1].is_number() ? v[1].get<double>() : 0.0;
  } else if (v.is_object() && v.contains("x") && v.contains("y") && v["x"].is_number() && v["y"].is_number()) {
    x = v["x"].get<double>();
    y = v["y"].get<double>();
  } else {
    return nullptr;
  }
  return json{{"x", bounded(x)}, {"y", bounded(y)}};
}

std::string annotation_document_text(const json& items) {
  json out = json::array();
  if (items.is_array()) {
    for (const json& element : items) {
      if (!element.is_object()) continue;
      json item = element;
      for (const char* key : kBoundedKeys) {
        auto it = item.find(key);
        // A value that is not a number stays as sent, and an integer becomes a double.
        if (it != item.end() && it->is_number()) *it = bounded(it->get<double>());
      }
      if (auto pts = item.find("points"); pts != item.end() && pts->is_array()) {
        json kept = json::array();
        // Points [[0.2, 0.3], null] keep one point and [null] drops the whole item, but an item
        // sent with [] stays.
        for (const json& p : *pts) {
          if (json point = parse_annotation_point(p); !point.is_null()) kept.push_back(std::move(point));
        }
        // A stroke whose every point is unusable is no stroke.
        if (!pts->empty() && kept.empty()) continue;
        *pts = std::move(kept);
      }
      out.push_back(std::move(item));
    }
  }
  return jf::compact(json{{"v", 1}, {"items", std::move(out)}});
}

json shot_annotation_json(int64_t shot_id, const std::string* text, int64_t updated_ms) {
  ShotAnnotation out{shot_id, 1, json::array(), text ? updated_ms : 0};
  int64_t& version = out.v;
  json& items = out.items;
  if (text) {
    const json doc = json_or_null(*text);
    if (doc.is_object()) {
      if (auto it = doc.find("items"); it != doc.end()) items = *it;
      // A version that is missing, not an integer or above the int64_t maximum leaves v at 1;
      // without the unsigned test 2^63 would turn negative in the conversion.
      if (auto it = doc.find("v"); it != doc.end() && it->is_number_integer() &&
                                   !(it->is_number_unsigned() &&
                                     it->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))) {
        version = it->get<int64_t>();
      }
    }
  }
  return rec::to_json_of(out);
}

// Unlike shot_annotation_json, this also accepts a bare array as the document.
json annotation_row_items(std::string_view text) {
  const json doc = json_or_null(text);
  if (doc.is_array()) return doc;
  if (doc.is_object()) {
    if (auto it = doc.find("items"); it != doc.end()) return *it;
  }
  return json::array();
}

}  // namespace qm
