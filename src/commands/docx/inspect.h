#pragma once
// inspect_docx: how many pictures a DOCX holds, the longest edge among them and the JPEG
// quality they were saved with, read from its "word/media/" entries alone.
#include <cstdint>
#include <optional>
#include <string_view>

#include "ipc/command.h"

namespace qm::docx {

[[nodiscard]] std::expected<json, AppError> inspect_docx(const std::string& path);
//! inspect_docx {path}: its DocxInfo.
[[nodiscard]] CmdResult cmd_inspect_docx(CallCtx& ctx, const Args& args);

}  // namespace qm::docx
