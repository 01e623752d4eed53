#pragma once
// compress_docx: a smaller copy of a DOCX package whose pictures below "word/media/" are
// re-encoded and, on request, scaled down; every other part is copied, and the relationship
// parts and content types follow pictures stored under new names.
#include <string>

#include "ipc/command.h"

namespace qm::compress {

struct CompressDocxRequest {
  std::string path;
  std::string out_path;
  std::string format;  //!< "png" keeps PNG pictures PNG; anything else makes them JPEG
  int quality = 75;
  uint32_t resolution_pct = 100;
};

//! {out_path, original_bytes, compressed_bytes, image_count, saved_percent}, or the error of
//! the run; out_path is written whole or not at all and is never the source.
[[nodiscard]] std::expected<json, AppError> compress_docx(const CompressDocxRequest& req);

//! Job body of compress_docx {path, out_path, format, quality, resolution_pct}.
CmdResult job_compress_docx(CallCtx& ctx, const Args& args);

}  // namespace qm::compress
