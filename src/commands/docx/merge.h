#pragma once
// merge_docx: joins DOCX files into one; the first is the base whose package is kept, each
// further one adds its body (with its pictures, links and, on request, headers and footers)
// as new sections.
#include <string>
#include <vector>

#include "ipc/command.h"

namespace qm::docx {

struct MergeRequest {
  std::vector<std::string> paths;
  std::string out_path;
  bool use_first_header = false;
  bool restart_page_num = false;
};

//! {out_path, files, images} or the error of the run; out_path is written whole or not at all.
[[nodiscard]] std::expected<json, AppError> merge_docx(const MergeRequest& req);

//! Job body of merge_docx {paths, out_path, use_first_header, restart_page_num}.
[[nodiscard]] CmdResult job_merge_docx(CallCtx& ctx, const Args& args);

}  // namespace qm::docx
