/*
 * Unpacks the package's picture entries one after another and folds them into one record of count,
 * longest edge and quality. An entry that cannot be read ends the run with an error, as does
 * finding no picture.
 */
#include "commands/docx/inspect.h"

#include <algorithm>

#include "commands/docx/docx_answers.h"
#include "commands/docx/jpeg_quality.h"
#include "commands/docx/open_docx.h"
#include "image/image_files.h"
#include "ipc/record_write.h"

namespace qm::docx {

std::expected<json, AppError> inspect_docx(const std::string& path) {
  auto reader = open_docx(path);
  if (!reader) return std::unexpected(reader.error());
  uint64_t count = 0;
  uint32_t longest = 0;
  std::optional<int> quality;
  for (uint64_t i = 0; i < reader->count(); ++i) {
    auto info = reader->info(i);
    if (!info) return std::unexpected(unknown(info.error()));
    if (info->name.size() <= 10 || !info->name.starts_with("word/media/")) continue;
    auto data = reader->read(i, zip::kPictureCap);
    if (!data) return std::unexpected(unknown("解压 " + info->name + " 失败: " + data.error()));
    ++count;
    // The first picture that yields an estimate settles the quality; until then each further one
    // is tried.
    if (!quality) quality = estimate_jpeg_quality(*data);
    // A picture whose header gives no size still counts, and longest stays 0 if none gives one.
    if (auto s = image_size_from_header(*data)) longest = std::max({longest, s->width, s->height});
  }
  if (count == 0) return std::unexpected(unknown("docx 内没有找到图片（word/media 为空）"));
  return rec::to_json_of(DocxInfo{count, longest, quality});
}

CmdResult cmd_inspect_docx(CallCtx&, const Args& args) {
  auto r = inspect_docx(args.text("path"));
  if (!r) return fail(std::move(r.error()));
  return std::move(*r);
}

}  // namespace qm::docx
