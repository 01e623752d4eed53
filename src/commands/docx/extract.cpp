#include "commands/docx/extract.h"

#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "commands/docx/docx_text.h"
#include "commands/docx/open_docx.h"
#include "commands/docx/package_names.h"
#include "image/image_files.h"
#include "lib/base64.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace qm::docx {

namespace {

constexpr std::string_view kNoPicture = "docx 内没有找到图片";

struct CellPicture {
  std::string stem;    // the cell's text made into a file stem
  std::string target;  // the relationship's Target
  std::string data;
  ImageSize size;
};

// The extension a picture's file gets: the Target's own when it is a picture extension
// (case kept), else that of the format the bytes show, else ".bin".
std::string picture_extension(std::string_view target, std::string_view data) {
  const std::string_view file = target.substr(target.rfind('/') + 1);
  const size_t dot = file.rfind('.');
  if (dot != std::string_view::npos && is_image_extension(file.substr(dot + 1))) return "." + std::string(file.substr(dot + 1));
  const auto starts = [&](std::string_view sig) { return data.starts_with(sig); };
  if (starts("\x89PNG\r\n\x1a\n")) return ".png";
  if (starts("\xFF\xD8\xFF")) return ".jpg";
  if (starts("GIF87a") || starts("GIF89a")) return ".gif";
  if (starts("BM")) return ".bmp";
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) return ".tif";
  if (data.size() >= 12 && starts("RIFF") && data.substr(8, 4) == "WEBP") return ".webp";
  return ".bin";
}

ImageSize size_of(std::string_view data) {
  auto s = image_size_from_header(data);
  return s ? *s : ImageSize{};
}

// Goes through the pictures of the body's outermost table cells in document order. The
// folder hook runs once the document and its relationships have been read.
[[nodiscard]] std::expected<void, AppError> each_cell_picture(const std::string& path,
                                                const std::function<std::expected<void, AppError>()>& ready,
                                                const std::function<std::expected<void, AppError>(CellPicture)>& take) {
  auto reader = open_docx(path);
  if (!reader) return std::unexpected(reader.error());
  TextBudget budget;
  auto doc = read_document(*reader, path, budget);
  if (!doc) return std::unexpected(doc.error());
  std::unordered_map<std::string, std::string> targets;
  if (auto ri = reader->find("word/_rels/document.xml.rels")) {
    auto rels = read_text(*reader, *ri, budget);
    if (!rels) return std::unexpected(unknown(rels.error()));
    for (const Relationship& r : parse_relationships(*rels))
      if (is_rid(r.id) && !r.target.empty()) targets[std::string(r.id)] = std::string(r.target);
  }
  if (ready)
    if (auto r = ready(); !r) return r;
  const std::string_view text = *doc;
  for (const Span& c : top_level_elements(text, "<w:tc", "</w:tc>")) {
    const std::string_view cell = text.substr(c.begin, c.end - c.begin);
    if (cell.find("<w:drawing>") == std::string_view::npos) continue;
    const std::string stem = sanitize_file_stem(collect_text_runs(cell));
    static constexpr std::string_view kEmbed = "r:embed=\"";
    for (size_t p = cell.find(kEmbed); p != std::string_view::npos; p = cell.find(kEmbed, p + 1)) {
      const size_t v = p + kEmbed.size();
      const size_t q = cell.find('"', v);
      if (q == std::string_view::npos) break;
      const std::string id(cell.substr(v, q - v));
      if (!is_rid(id)) continue;
      auto t = targets.find(id);
      if (t == targets.end()) continue;
      // Only parts below word/ are taken: no external link, no way out of the folder.
      const std::string& target = t->second;
      auto entry = resolve_part("word/", target);
      if (target.front() == '/' || !entry || *entry != "word/" + target) continue;
      auto index = reader->find(*entry);
      if (!index) continue;
      auto data = reader->read(*index, zip::kPictureCap);
      if (!data) continue;
      const ImageSize size = size_of(*data);
      if (auto r = take(CellPicture{stem, target, std::move(*data), size}); !r) return r;
    }
  }
  return {};
}

}  // namespace

std::expected<json, AppError> extract_images_to(const std::string& path, const std::string& out_dir) {
  json rows = json::array();
  std::unordered_set<std::string> used;
  uint64_t number = 0;
  auto r = each_cell_picture(
      path,
      [&]() -> std::expected<void, AppError> {
        if (auto made = create_dir_all(out_dir); !made)
          return std::unexpected(app_error_with_params("DIR.CREATE_FAILED", os_error_text(made.error()), "path", out_dir));
        return {};
      },
      [&](CellPicture pic) -> std::expected<void, AppError> {
        ++number;
        const std::string ext = picture_extension(pic.target, pic.data);
        const std::string base = pic.stem.empty() ? std::to_string(number) : pic.stem;
        std::string name = base + ext;
        for (uint64_t k = 2; used.contains(name); ++k) name = base + "_" + std::to_string(k) + ext;
        used.insert(name);
        const std::string file = safe_file_name(name).value_or(std::to_string(number) + ext);
        const std::string full = join_path(out_dir, file);
        if (auto w = write_file_atomic(full, pic.data); !w)
          return std::unexpected(app_error_with_params("DOCX.WRITE_FAILED", os_error_text(w.error()), "path", full));
        rows.push_back(json{{"name", file}, {"width", pic.size.width}, {"height", pic.size.height}, {"size", pic.data.size()}});
        return {};
      });
  if (!r) return std::unexpected(r.error());
  if (rows.empty()) return std::unexpected(unknown(std::string(kNoPicture)));
  return rows;
}

std::expected<json, AppError> extract_images_named(const std::string& path) {
  json rows = json::array();
  auto r = each_cell_picture(path, nullptr, [&](CellPicture pic) -> std::expected<void, AppError> {
    rows.push_back(json{{"caption", pic.stem},
                        {"media", pic.target.substr(pic.target.rfind('/') + 1)},
                        {"data_base64", base64_encode(pic.data)},
                        {"width", pic.size.width},
                        {"height", pic.size.height}});
    return {};
  });
  if (!r) return std::unexpected(r.error());
  if (rows.empty()) return std::unexpected(unknown(std::string(kNoPicture)));
  return rows;
}

std::expected<json, AppError> extract_media(const std::string& path) {
  auto reader = open_docx(path);
  if (!reader) return std::unexpected(reader.error());
  json rows = json::array();
  for (uint64_t i = 0; i < reader->count(); ++i) {
    auto info = reader->info(i);
    if (!info) return std::unexpected(unknown(info.error()));
    if (!info->name.starts_with("word/media/") || info->is_dir) continue;
    auto data = reader->read(i, zip::kPictureCap);
    if (!data) return std::unexpected(unknown("解压失败: " + data.error()));
    const ImageSize size = size_of(*data);
    rows.push_back(json{{"name", info->name.substr(info->name.rfind('/') + 1)},
                        {"data_base64", base64_encode(*data)},
                        {"width", size.width},
                        {"height", size.height}});
  }
  if (rows.empty()) return std::unexpected(unknown("docx 内没有找到图片（word/media 为空）"));
  return rows;
}

CmdResult job_extract_docx_images_to(CallCtx&, const Args& args) {
  auto r = extract_images_to(args.text("path"), args.text("out_dir"));
  if (!r) return fail(std::move(r.error()));
  return std::move(*r);
}

CmdResult cmd_extract_docx_images(CallCtx&, const Args& args) {
  auto r = extract_media(args.text("path"));
  if (!r) return fail(std::move(r.error()));
  return std::move(*r);
}

CmdResult cmd_extract_docx_images_named(CallCtx&, const Args& args) {
  auto r = extract_images_named(args.text("path"));
  if (!r) return fail(std::move(r.error()));
  return std::move(*r);
}

}  // namespace qm::docx
