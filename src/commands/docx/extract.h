#pragma once
// Taking the pictures out of a DOCX file: those of the body's table cells, named after the
// cell's text (to a folder, or as Base64 rows), and every stored picture as Base64 rows.
#include <string>

#include "ipc/command.h"

namespace qm::docx {

[[nodiscard]] std::expected<json, AppError> extract_images_to(const std::string& path, const std::string& out_dir);
[[nodiscard]] std::expected<json, AppError> extract_images_named(const std::string& path);
[[nodiscard]] std::expected<json, AppError> extract_media(const std::string& path);

//! Job body of extract_docx_images_to {path, out_dir}.
[[nodiscard]] CmdResult job_extract_docx_images_to(CallCtx& ctx, const Args& args);
//! extract_docx_images {path}: every "word/media/" entry.
[[nodiscard]] CmdResult cmd_extract_docx_images(CallCtx& ctx, const Args& args);
//! extract_docx_images_named {path}: the pictures of the table cells with their captions.
[[nodiscard]] CmdResult cmd_extract_docx_images_named(CallCtx& ctx, const Args& args);

}  // namespace qm::docx
