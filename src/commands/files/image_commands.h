#pragma once
// Read-only commands over plain image files outside the case database.
#include <cstdint>
#include <string>

#include "db/record.h"
#include "ipc/command.h"

namespace qm {

//! One image file whole (read_image).
struct ImageData {
  std::string name;
  std::string data_base64;
  uint32_t width = 0;
  uint32_t height = 0;
};

//! An image file of a folder (list_images).
struct ImageFile {
  std::string name;
  std::string path;
  uint64_t created_ms = 0;  //!< 0 where the file system keeps no birth time
  uint64_t modified_ms = 0;
};

//! A folder that directly holds image files (list_screenshot_dirs).
struct ScreenshotDir {
  std::string name;
  std::string path;
  uint64_t image_count = 0;
};

namespace rec {

template <>
struct Record<ImageData> {
  static constexpr std::string_view name = "ImageData";
  static constexpr auto fields = std::tuple{
      field(&ImageData::name, "name"), field(&ImageData::data_base64, "data_base64"),
      field(&ImageData::width, "width"), field(&ImageData::height, "height")};
};

template <>
struct Record<ImageFile> {
  static constexpr std::string_view name = "ImageFile";
  static constexpr auto fields = std::tuple{
      field(&ImageFile::name, "name"), field(&ImageFile::path, "path", {}, kPath),
      field(&ImageFile::created_ms, "createdMs"), field(&ImageFile::modified_ms, "modifiedMs")};
};

template <>
struct Record<ScreenshotDir> {
  static constexpr std::string_view name = "ScreenshotDir";
  static constexpr auto fields = std::tuple{field(&ScreenshotDir::name, "name"),
                                            field(&ScreenshotDir::path, "path", {}, kPath),
                                            field(&ScreenshotDir::image_count, "imageCount")};
};

}  // namespace rec

//! The image files directly inside a folder with their times, ordered by name.
[[nodiscard]] CmdResult cmd_list_images(CallCtx& ctx, const Args& args);
//! The sub-folders of a root that directly hold image files, with a count, ordered by name.
[[nodiscard]] CmdResult cmd_list_screenshot_dirs(CallCtx& ctx, const Args& args);
//! One image file whole, as Base64, with its size read from the header.
[[nodiscard]] CmdResult cmd_read_image(CallCtx& ctx, const Args& args);

}  // namespace qm
