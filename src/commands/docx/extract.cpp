#include "commands/docx/extract.h"

#include <cerrno>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "commands/docx/docx_answers.h"
#include "commands/docx/docx_text.h"
#include "commands/docx/open_docx.h"
#include "commands/docx/package_names.h"
#include "image/file_size.h"
#include "image/image_files.h"
#include "ipc/record_write.h"
#include "lib/base64.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace qm::docx {

namespace {

constexpr std::string_view kNoPicture = "docx 内没有找到图片";

// The most picture bytes one answer with Base64 data may carry: the answer is held whole, as
// JSON and as its text, so a package of a few large pictures would otherwise exhaust memory.
constexpr uint64_t kAnswerPictureBytes = uint64_t{128} << 20;
// What a picture's file keeps in memory while it is streamed: enough for its header.
constexpr size_t kHeadBytes = size_t{64} << 10;

// One picture of a table cell, not yet read.
struct CellPicture {
  std::string stem;    // the cell's text made into a file stem
  std::string target;  // the relationship's Target
  uint64_t index = 0;  // its entry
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

// Holds the pictures of the Base64 rows to kAnswerPictureBytes in all. An entry never inflates
// past its stated size, so the stated size decides before anything is read.
struct AnswerBudget {
  uint64_t used = 0;
  [[nodiscard]] std::expected<void, AppError> admit(const zip::Reader& r, uint64_t i) const {
    auto info = r.info(i);
    if (info && info->size > kAnswerPictureBytes - used)
      return std::unexpected(
          unknown("docx 内图片合计超过 128 MiB，无法在一次应答中返回（请改用提取到文件夹）"));
    return {};
  }
};

// Goes through the pictures of the body's outermost table cells in document order. The
// folder hook runs once the document and its relationships have been read.
[[nodiscard]] std::expected<void, AppError> each_cell_picture(
    const zip::Reader& reader, const std::string& path, const std::function<std::expected<void, AppError>()>& ready,
    const std::function<std::expected<void, AppError>(const CellPicture&)>& take) {
  TextBudget budget;
  auto doc = read_document(reader, path, budget);
  if (!doc) return std::unexpected(doc.error());
  std::unordered_map<std::string, std::string> targets;
  if (auto ri = reader.find("word/_rels/document.xml.rels")) {
    auto rels = read_text(reader, *ri, budget);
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
      auto index = reader.find(*entry);
      if (!index) continue;
      if (auto r = take(CellPicture{stem, target, *index}); !r) return r;
    }
  }
  return {};
}

}  // namespace

std::expected<json, AppError> extract_images_to(const std::string& path, const std::string& out_dir) {
  auto reader = open_docx(path);
  if (!reader) return std::unexpected(reader.error());
  std::vector<ExtractedImage> rows;
  std::unordered_set<std::string> used;
  uint64_t number = 0;
  auto r = each_cell_picture(
      *reader, path,
      [&]() -> std::expected<void, AppError> {
        if (auto made = create_dir_all(out_dir); !made)
          return std::unexpected(app_error_with_params("DIR.CREATE_FAILED", os_error_text(made.error()), "path", out_dir));
        return {};
      },
      [&](const CellPicture& pic) -> std::expected<void, AppError> {
        // The name depends on the picture's first bytes and on whether it can be read whole,
        // so it streams into a temporary file that takes its name at the end.
        std::string head;
        const auto name_now = [&] {
          const std::string ext = picture_extension(pic.target, head);
          const std::string base = pic.stem.empty() ? std::to_string(number + 1) : pic.stem;
          std::string name = base + ext;
          for (uint64_t k = 2; used.contains(name); ++k) name = base + "_" + std::to_string(k) + ext;
          const std::string file = safe_file_name(name).value_or(std::to_string(number + 1) + ext);
          return std::pair{name, file};
        };
        const auto write_failed = [&](int err) {
          return std::unexpected(app_error_with_params("DOCX.WRITE_FAILED", os_error_text(err), "path",
                                                       join_path(out_dir, name_now().second)));
        };
        std::string tmp;
        const int fd = create_temp_sibling(join_path(out_dir, "picture"), tmp);
        if (fd < 0) return write_failed(errno);
        int write_err = 0;
        auto size = reader->read_to(pic.index, zip::kPictureCap, [&](std::string_view piece) {
          if (head.size() < kHeadBytes) head.append(piece.substr(0, kHeadBytes - head.size()));
          if (write_all_fd(fd, piece)) return true;
          write_err = errno ? errno : EIO;
          return false;
        });
        if (write_err) {
          finish_temp(fd, write_err, tmp, tmp);
          return write_failed(write_err);
        }
        if (!size) {  // unreadable: passed over
          finish_temp(fd, ECANCELED, tmp, tmp);
          return {};
        }
        const auto [name, file] = name_now();
        const std::string full = join_path(out_dir, file);
        if (const int err = finish_temp(fd, 0, tmp, full); err != 0) return write_failed(err);
        ++number;
        used.insert(name);
        ImageSize dims = size_of(head);
        if (dims.width == 0 && *size > head.size())
          if (auto s = image::image_size_of_file(full)) dims = *s;
        rows.push_back({file, dims.width, dims.height, *size});
        return {};
      });
  if (!r) return std::unexpected(r.error());
  if (rows.empty()) return std::unexpected(unknown(std::string(kNoPicture)));
  return rec::list_to_json(rows);
}

std::expected<json, AppError> extract_images_named(const std::string& path) {
  auto reader = open_docx(path);
  if (!reader) return std::unexpected(reader.error());
  std::vector<DocxCellPicture> rows;
  AnswerBudget answer;
  auto r = each_cell_picture(*reader, path, nullptr, [&](const CellPicture& pic) -> std::expected<void, AppError> {
    if (auto fits = answer.admit(*reader, pic.index); !fits) return fits;
    auto data = reader->read(pic.index, zip::kPictureCap);
    if (!data) return {};
    answer.used += data->size();
    const ImageSize size = size_of(*data);
    rows.push_back({pic.stem, pic.target.substr(pic.target.rfind('/') + 1), base64_encode(*data), size.width,
                    size.height});
    return {};
  });
  if (!r) return std::unexpected(r.error());
  if (rows.empty()) return std::unexpected(unknown(std::string(kNoPicture)));
  return rec::list_to_json(rows);
}

std::expected<json, AppError> extract_media(const std::string& path) {
  auto reader = open_docx(path);
  if (!reader) return std::unexpected(reader.error());
  std::vector<DocxMedia> rows;
  AnswerBudget answer;
  for (uint64_t i = 0; i < reader->count(); ++i) {
    auto info = reader->info(i);
    if (!info) return std::unexpected(unknown(info.error()));
    if (!info->name.starts_with("word/media/") || info->is_dir) continue;
    if (auto fits = answer.admit(*reader, i); !fits) return std::unexpected(fits.error());
    auto data = reader->read(i, zip::kPictureCap);
    if (!data) return std::unexpected(unknown("解压失败: " + data.error()));
    answer.used += data->size();
    const ImageSize size = size_of(*data);
    rows.push_back({info->name.substr(info->name.rfind('/') + 1), base64_encode(*data), size.width, size.height});
  }
  if (rows.empty()) return std::unexpected(unknown("docx 内没有找到图片（word/media 为空）"));
  return rec::list_to_json(rows);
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
