#pragma once
// list_generated_files: the PDF and DOCX documents of an output folder with their size, time,
// page count and picture count, newest first.
#include <cstdint>
#include <string>
#include <string_view>

#include "db/record.h"
#include "ipc/command.h"

namespace qm {

//! A document of an output folder.
struct GeneratedFile {
  std::string name;
  std::string path;
  std::string kind;  //!< "docx" or "pdf"
  uint64_t size = 0;
  int64_t modified_ms = 0;
  uint32_t page_count = 0;
  uint64_t image_count = 0;
};

namespace rec {

template <>
struct Record<GeneratedFile> {
  static constexpr std::string_view name = "GeneratedFile";
  static constexpr auto fields = std::tuple{
      field(&GeneratedFile::name, "name"),           field(&GeneratedFile::path, "path", {}, kPath),
      field(&GeneratedFile::kind, "kind"),           field(&GeneratedFile::size, "size"),
      field(&GeneratedFile::modified_ms, "modifiedMs"), field(&GeneratedFile::page_count, "pageCount"),
      field(&GeneratedFile::image_count, "imageCount")};
};

}  // namespace rec

//! Job body of list_generated_files {dir}.
[[nodiscard]] CmdResult job_list_generated_files(CallCtx& ctx, const Args& args);

}  // namespace qm
