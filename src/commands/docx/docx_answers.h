#pragma once
// What the DOCX commands answer: each answer's keys described once (db/record.h).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/record.h"

namespace qm::docx {

//! The pictures a DOCX holds (inspect_docx).
struct DocxInfo {
  uint64_t image_count = 0;
  uint32_t max_longest_edge = 0;
  std::optional<int> estimated_quality;  //!< none when no JPEG tells it
};

//! A cell picture written to a folder (extract_docx_images_to).
struct ExtractedImage {
  std::string name;  //!< the file name in the folder
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t size = 0;
};

//! A cell picture with its caption, as Base64 (extract_docx_images_named).
struct DocxCellPicture {
  std::string caption;
  std::string media;  //!< the stored picture's file name
  std::string data_base64;
  uint32_t width = 0;
  uint32_t height = 0;
};

//! A stored picture as Base64 (extract_docx_images).
struct DocxMedia {
  std::string name;
  std::string data_base64;
  uint32_t width = 0;
  uint32_t height = 0;
};

//! The document rebuild_docx wrote.
struct RebuildResult {
  std::string out_path;
  uint64_t kept_cells = 0;
  uint64_t dropped_cells = 0;
  uint64_t tables = 0;
  uint64_t last_table_cells = 0;
};

//! An appended file whose comment references the merge leaves out.
struct MergeLeftOut {
  std::string path;
  uint64_t comments = 0;
};

//! The document merge_docx wrote.
struct MergeResult {
  std::string out_path;
  uint64_t files = 0;
  uint64_t images = 0;
  std::optional<std::vector<MergeLeftOut>> left_out;  //!< only when something was left out
};

}  // namespace qm::docx

namespace qm::rec {

template <>
struct Record<docx::DocxInfo> {
  using R = docx::DocxInfo;
  static constexpr std::string_view name = "DocxInfo";
  static constexpr auto fields = std::tuple{field(&R::image_count, "image_count"),
                                            field(&R::max_longest_edge, "max_longest_edge"),
                                            field(&R::estimated_quality, "estimated_quality")};
};

template <>
struct Record<docx::ExtractedImage> {
  using R = docx::ExtractedImage;
  static constexpr std::string_view name = "ExtractedImage";
  static constexpr auto fields = std::tuple{field(&R::name, "name"), field(&R::width, "width"),
                                            field(&R::height, "height"), field(&R::size, "size")};
};

template <>
struct Record<docx::DocxCellPicture> {
  using R = docx::DocxCellPicture;
  static constexpr std::string_view name = "DocxCellPicture";
  static constexpr auto fields = std::tuple{field(&R::caption, "caption"), field(&R::media, "media"),
                                            field(&R::data_base64, "data_base64"), field(&R::width, "width"),
                                            field(&R::height, "height")};
};

template <>
struct Record<docx::DocxMedia> {
  using R = docx::DocxMedia;
  static constexpr std::string_view name = "DocxMedia";
  static constexpr auto fields = std::tuple{field(&R::name, "name"), field(&R::data_base64, "data_base64"),
                                            field(&R::width, "width"), field(&R::height, "height")};
};

template <>
struct Record<docx::RebuildResult> {
  using R = docx::RebuildResult;
  static constexpr std::string_view name = "RebuildResult";
  static constexpr auto fields = std::tuple{
      field(&R::out_path, "out_path", {}, kPath), field(&R::kept_cells, "kept_cells"),
      field(&R::dropped_cells, "dropped_cells"), field(&R::tables, "tables"),
      field(&R::last_table_cells, "last_table_cells")};
};

template <>
struct Record<docx::MergeLeftOut> {
  using R = docx::MergeLeftOut;
  static constexpr std::string_view name = "MergeLeftOut";
  static constexpr auto fields = std::tuple{field(&R::path, "path", {}, kPath), field(&R::comments, "comments")};
};

template <>
struct Record<docx::MergeResult> {
  using R = docx::MergeResult;
  static constexpr std::string_view name = "MergeResult";
  static constexpr auto fields =
      std::tuple{field(&R::out_path, "out_path", {}, kPath), field(&R::files, "files"), field(&R::images, "images"),
                 field(&R::left_out, "left_out", {}, kIfSet)};
};

}  // namespace qm::rec
