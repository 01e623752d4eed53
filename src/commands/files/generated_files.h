#pragma once
// list_generated_files: the PDF and DOCX documents of an output folder with their size, time,
// page count and picture count, newest first.
#include <cstdint>
#include <string_view>

#include "ipc/command.h"

namespace qm {

//! Job body of list_generated_files {dir}.
[[nodiscard]] CmdResult job_list_generated_files(CallCtx& ctx, const Args& args);

}  // namespace qm
