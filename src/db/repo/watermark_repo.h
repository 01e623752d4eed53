#pragma once
// A case's watermarks, their overrides per evidence item, and each item's watermark templates.
// Each list is read whole and replaced whole.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/record.h"
#include "db/sqlite.h"
#include "lib/app_error.h"

namespace qm {

struct Watermark {
  int64_t id = 0;
  std::string case_id, label, template_text;
  bool enabled = true;
  std::string position;
  std::optional<double> x, y;
  double scale = 1, rotation = 0;
  int64_t font_size = 28;
  json font_effect;
  double opacity = 1;
  bool bg_enabled = true;
  int64_t sort_seq = 0;
  int64_t created_ms = 0;
};

struct ProjectWatermark {
  std::string project_id;
  int64_t watermark_id = 0;
  std::optional<bool> visible;
  std::optional<std::string> position;
  std::optional<double> x, y, scale, rotation;
  std::optional<int64_t> font_size;
  json font_effect;  //!< null: inherit
  std::optional<double> opacity;
  std::optional<bool> bg_enabled;
  int64_t updated_ms = 0;
};

struct WatermarkTemplate {
  int64_t id = 0;
  std::string project_id, label, text, position;
  std::optional<double> x, y;
  double scale = 1, rotation = 0;
  int64_t font_size = 24;
  json font_effect;
  double opacity = 1;
  int64_t sort_seq = 0;
  int64_t created_ms = 0;
};

namespace rec {

template <>
struct Record<Watermark> {
  static constexpr std::string_view name = "Watermark";
  static constexpr std::string_view table = "watermarks";
  static constexpr auto fields = std::tuple{
      field(&Watermark::id, "id", "id"),
      field(&Watermark::case_id, "caseId", "case_id"),
      field(&Watermark::label, "label", "label"),
      field(&Watermark::template_text, "template", "template"),
      field(&Watermark::enabled, "enabled", "enabled"),
      field(&Watermark::position, "position", "position"),
      field(&Watermark::x, "x", "x"),
      field(&Watermark::y, "y", "y"),
      field(&Watermark::scale, "scale", "scale"),
      field(&Watermark::rotation, "rotation", "rotation"),
      field(&Watermark::font_size, "fontSize", "font_size"),
      field(&Watermark::font_effect, "fontEffect", "font_effect"),
      field(&Watermark::opacity, "opacity", "opacity"),
      field(&Watermark::bg_enabled, "bgEnabled", "bg_enabled"),
      field(&Watermark::sort_seq, "sortSeq", "sort_seq"),
      field(&Watermark::created_ms, "createdMs", "created_ms"),
  };
};

template <>
struct Record<ProjectWatermark> {
  static constexpr std::string_view name = "ProjectWatermark";
  static constexpr std::string_view table = "project_watermarks";
  static constexpr auto fields = std::tuple{
      field(&ProjectWatermark::project_id, "projectId", "project_id"),
      field(&ProjectWatermark::watermark_id, "watermarkId", "watermark_id"),
      field(&ProjectWatermark::visible, "visible", "visible"),
      field(&ProjectWatermark::position, "position", "position"),
      field(&ProjectWatermark::x, "x", "x"),
      field(&ProjectWatermark::y, "y", "y"),
      field(&ProjectWatermark::scale, "scale", "scale"),
      field(&ProjectWatermark::rotation, "rotation", "rotation"),
      field(&ProjectWatermark::font_size, "fontSize", "font_size"),
      field(&ProjectWatermark::font_effect, "fontEffect", "font_effect", kNullable),
      field(&ProjectWatermark::opacity, "opacity", "opacity"),
      field(&ProjectWatermark::bg_enabled, "bgEnabled", "bg_enabled"),
      field(&ProjectWatermark::updated_ms, "updatedMs", "updated_ms"),
  };
};

template <>
struct Record<WatermarkTemplate> {
  static constexpr std::string_view name = "WatermarkTemplate";
  static constexpr std::string_view table = "watermark_templates";
  static constexpr auto fields = std::tuple{
      field(&WatermarkTemplate::id, "id", "id"),
      field(&WatermarkTemplate::project_id, "projectId", "project_id"),
      field(&WatermarkTemplate::label, "label", "label"),
      field(&WatermarkTemplate::text, "text", "text"),
      field(&WatermarkTemplate::position, "position", "position"),
      field(&WatermarkTemplate::x, "x", "x"),
      field(&WatermarkTemplate::y, "y", "y"),
      field(&WatermarkTemplate::scale, "scale", "scale"),
      field(&WatermarkTemplate::rotation, "rotation", "rotation"),
      field(&WatermarkTemplate::font_size, "fontSize", "font_size"),
      field(&WatermarkTemplate::font_effect, "fontEffect", "font_effect"),
      field(&WatermarkTemplate::opacity, "opacity", "opacity"),
      field(&WatermarkTemplate::sort_seq, "sortSeq", "sort_seq"),
      field(&WatermarkTemplate::created_ms, "createdMs", "created_ms"),
  };
};

}  // namespace rec

//! The case's watermarks by sort_seq, then id.
[[nodiscard]] Result<std::vector<Watermark>> load_watermarks(Sqlite& db, const std::string& case_id);
//! The item's overrides by watermark_id.
[[nodiscard]] Result<std::vector<ProjectWatermark>> load_project_watermarks(Sqlite& db,
                                                                            const std::string& project_id);
//! The item's templates by sort_seq, then id.
[[nodiscard]] Result<std::vector<WatermarkTemplate>> load_watermark_templates(Sqlite& db,
                                                                              const std::string& project_id);

//! Replaces the case's watermarks in one transaction: rows the list does not name go, named
//! rows of this case are updated, the others inserted (an id that belongs to another case
//! becomes a new row). Answers the list as stored.
[[nodiscard]] Result<std::vector<Watermark>> save_watermarks(Sqlite& db, const std::string& case_id,
                                                             const std::vector<Watermark>& items);
//! Replaces all overrides of the item in one transaction; answers them as stored.
[[nodiscard]] Result<std::vector<ProjectWatermark>> save_project_watermarks(
    Sqlite& db, const std::string& project_id, const std::vector<ProjectWatermark>& items);
//! Replaces the item's templates as save_watermarks does for a case.
[[nodiscard]] Result<std::vector<WatermarkTemplate>> save_watermark_templates(
    Sqlite& db, const std::string& project_id, const std::vector<WatermarkTemplate>& items);

}  // namespace qm
