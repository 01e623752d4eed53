#pragma once
// rebuild_docx: lays the picture cells of an image-grid document out again, from a chosen
// page on, into full tables of the template's shape.
#include <cstdint>
#include <string>

#include "ipc/command.h"

namespace qm::docx {

//! The RebuildResult (docx_answers.h) or the run's error.
[[nodiscard]] std::expected<json, AppError> rebuild_docx(const std::string& path, const std::string& out_path,
                                                         uint32_t start_page);

//! Job body of rebuild_docx {path, out_path, start_page}.
[[nodiscard]] CmdResult job_rebuild_docx(CallCtx& ctx, const Args& args);

}  // namespace qm::docx
