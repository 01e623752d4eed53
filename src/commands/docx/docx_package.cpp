/*
 * Guards and copying steps around the ZIP entries of a DOCX. Parts are read as checked UTF-8
 * charged to a budget the caller carries from read to read, and two checks turn away a package
 * with a document type or an output that would overwrite an input. For writing, start_output opens
 * the target and copy_package walks the source entries, swapping in replacement texts on the way.
 */
#include "commands/docx/docx_package.h"

#include <sys/stat.h>

#include <cerrno>

#include "commands/docx/docx_text.h"
#include "commands/docx/package_names.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace qm::docx {

std::expected<std::string, std::string> read_text(const zip::Reader& r, uint64_t i, TextBudget& budget) {
  auto info = r.info(i);
  if (!info) return std::unexpected(info.error());
  // The declared size is tested before reading, so an oversized part is turned down unread. The
  // charge further down uses the length really read.
  if (budget.used + info->size > kRunTextBudget)
    return std::unexpected(std::string("the texts of this run exceed 1 GiB"));
  auto text = r.read(i, zip::kTextCap);
  if (!text) return std::unexpected(text.error());
  budget.used += text->size();
  if (!is_valid_utf8(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

std::expected<void, AppError> refuse_doctypes(const zip::Reader& r, const std::string& path) {
  constexpr size_t kHead = 16384;
  for (uint64_t i = 0; i < r.count(); ++i) {
    auto info = r.info(i);
    if (!info || info->is_dir) continue;
    const std::string name = ascii_lower(info->name);
    if (!name.ends_with(".xml") && !name.ends_with(".rels") && !name.ends_with(".vml")) continue;
    auto head = r.read_prefix(i, kHead);
    if (!head) continue;
    Prolog prolog = scan_xml_prolog(*head);
    // A head shorter than 16384 bytes is already the whole entry, so reading again would tell no
    // more. Only a full head that ends inside the prolog, say in a long comment, is read whole.
    if (prolog == Prolog::Unfinished && head->size() >= kHead) {
      auto whole = r.read(i, zip::kTextCap);
      if (!whole) continue;
      prolog = scan_xml_prolog(*whole);
    }
    if (prolog == Prolog::Doctype)
      return std::unexpected(app_error_with_params(
          "DOCX.INVALID", "docx 的 XML 部件 " + info->name + " 带有 DOCTYPE 声明，不予处理", "path", path));
  }
  return {};
}

AppError unknown(std::string detail) { return app_error_new("UNKNOWN", std::move(detail)); }

std::expected<void, AppError> refuse_output_among_inputs(const std::string& out_path,
                                                         const std::vector<const zip::Reader*>& inputs) {
  struct stat st{};
  if (::stat(out_path.c_str(), &st) != 0) return {};
  for (const zip::Reader* r : inputs) {
    // Device and inode identify the file itself, so another spelling of the path, a symbolic link
    // or a hard link to an input is caught too.
    if (r->device() == st.st_dev && r->inode() == st.st_ino)
      return std::unexpected(
          app_error_with_params("DOCX.WRITE_FAILED", "输出文件不能与输入文件相同", "path", out_path));
  }
  return {};
}

std::expected<zip::Output, AppError> start_output(const std::string& out_path) {
  const auto parent = parent_path(out_path);
  if (parent && !parent->empty()) {
    if (auto r = create_dir_all(*parent); !r)
      return std::unexpected(app_error_with_params("DIR.CREATE_FAILED", os_error_text(r.error()), "path", *parent));
  }
  auto out = zip::Output::create(out_path);
  if (!out) return std::unexpected(app_error_with_params("DOCX.WRITE_FAILED", os_error_text(out.error()), "path", out_path));
  return std::move(*out);
}

std::expected<void, AppError> copy_entry(const zip::Reader& src, uint64_t i, zip::Writer& w, const std::string& name) {
  auto r = w.copy(src, i, name, zip::kPictureCap);
  if (!r) return std::unexpected(unknown("拷贝 " + name + " 失败: " + r.error()));
  return {};
}

std::expected<void, AppError> copy_package(const zip::Reader& src, zip::Writer& w, const EntryText& replace) {
  for (uint64_t i = 0; i < src.count(); ++i) {
    auto info = src.info(i);
    if (!info) return std::unexpected(unknown(info.error()));
    if (info->is_dir) continue;
    // An empty replace function copies everything; calling it unchecked would throw. nullopt means
    // copy, while an empty string is a replacement and writes an entry without content.
    std::optional<std::string> data = replace ? replace(info->name) : std::nullopt;
    if (!data) {
      if (auto r = copy_entry(src, i, w, info->name); !r) return r;
      continue;
    }
    if (auto r = w.add(info->name, std::move(*data)); !r) return std::unexpected(unknown(r.error()));
  }
  return {};
}

}  // namespace qm::docx
