#pragma once
// compress_image: a compressed copy of one picture file (JPEG, PNG or lossless WebP), upright
// and in sRGB, optionally narrowed to a maximum width, named <stem>_c.<ext> in a folder.
#include <string>

#include "ipc/command.h"

namespace qm::compress {

struct CompressImageRequest {
  std::string path;
  std::string format;  //!< "jpg"/"jpeg": JPEG; "png": PNG; anything else: lossless WebP
  int quality = 75;
  uint32_t max_width = 0;  //!< 0: no limit
  std::string out_dir;
};

//! {name, out_path, original_bytes, compressed_bytes, saved_percent}, or the error; the output
//! is written whole or not at all.
[[nodiscard]] std::expected<json, AppError> compress_image(const CompressImageRequest& req);

CmdResult cmd_compress_image(CallCtx& ctx, const Args& args);

}  // namespace qm::compress
